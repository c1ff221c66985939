// The page of web-sized copies in Chromium, on a folder of 40 photos: a standards-mode
// document that html-validate and axe-core find no fault in, that no screen is too narrow
// for, that lets the browser take the copy the shown width needs, and whose picture viewer
// works with the mouse, the keys, a swipe and the back button, while every link works
// without JavaScript. Then the page with the option off: the old page, in quirks mode, but
// no request of it fails.
//
//   node check-page.mjs MAKE_ALBUM_FOLDER PICTAVO_ALBUM

import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

function fail(message) {
    console.error(`check-page: ${message}`);
    process.exit(1);
}

if (process.argv.length !== 4)
    fail('usage: node check-page.mjs MAKE_ALBUM_FOLDER PICTAVO_ALBUM');
const [maker, album] = process.argv.slice(2);
for (const name of ['playwright-core', 'html-validate', 'axe-core'])
    if (!existsSync(path.join(here, 'node_modules', name)))
        fail(`tests/browser/node_modules/${name} is missing: run scripts/install-deps`);
const { chromium } = await import('playwright-core');
const { HtmlValidate } = await import('html-validate');
const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const { chromiumArgs, findOnPath, serveFolder } = await import('./serve.mjs');
const chromiumPath = findOnPath('chromium');
if (!chromiumPath)
    fail('chromium is not on PATH: run scripts/install-deps');

const work = mkdtempSync(path.join(tmpdir(), 'pictavo-page-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const folder = path.join(work, 'pictures');
const manifestPath = path.join(work, 'manifest.json');
execFileSync(maker, ['--photos', folder, manifestPath], { stdio: 'inherit' });
const manifest = JSON.parse(readFileSync(manifestPath, 'utf8'));
const pageFile = path.join(folder, manifest.page);
const count = manifest.pictures.length;

function makeAlbum(...options) {
    try {
        execFileSync(album, [...options, folder], { stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (e) {
        fail(`pictavo-album ${options.join(' ')} failed (exit ${e.status}): ${e.stderr}`);
    }
}

const problems = [];
const check = (ok, message) => {
    if (!ok)
        problems.push(message);
    return ok;
};
const figures = [];

const server = await serveFolder(folder);
const pageUrls = { file: pathToFileURL(pageFile).href, http: server.base + manifest.page };
const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs });

// A page whose failed requests (an error, or a status of 400 or more) are noted.
async function openPage(url, options = {}) {
    const context = await browser.newContext(options);
    const page = await context.newPage();
    page.failed = [];
    page.requested = [];
    page.on('requestfailed', (r) => page.failed.push(`${r.url()} (${r.failure()?.errorText})`));
    page.on('response', (r) => {
        if (r.status() >= 400)
            page.failed.push(`${r.url()} (${r.status()})`);
    });
    page.on('request', (r) => page.requested.push(r.url()));
    page.on('pageerror', (e) => page.failed.push(`script error: ${e.message}`));
    await page.goto(url, { waitUntil: 'load' });
    return page;
}

// Every picture scrolled into view and loaded, so that the late ones are requested too.
async function loadEverything(page) {
    await page.evaluate(async () => {
        for (const img of document.images) {
            img.scrollIntoView();
            await new Promise((resolve) => (img.complete ? resolve() : img.addEventListener('load', resolve, { once: true })));
        }
        window.scrollTo(0, 0);
    });
}

// Resolves to whether fn(arg) in the page comes true within 5 seconds (it is asked again
// after each animation frame's worth of time, also in a page without JavaScript).
async function until(page, fn, arg) {
    for (const end = Date.now() + 5000; Date.now() < end; await page.waitForTimeout(16))
        if (await page.evaluate(fn, arg))
            return true;
    return false;
}

async function axeViolations(page) {
    await page.addScriptTag({ path: axePath });
    const result = await page.evaluate(() => window.axe.run(document));
    return result.violations.map((v) => `${v.id} (${v.nodes.length}: ${v.nodes[0]?.target})`);
}

function validatorErrors() {
    const report = new HtmlValidate({ extends: ['html-validate:standard'] }).validateStringSync(readFileSync(pageFile, 'utf8'));
    return report.results.flatMap((r) => r.messages.map((m) => `${m.line}:${m.column} ${m.ruleId}: ${m.message}`));
}

try {
    // 1. The page of web-sized copies.
    makeAlbum('--web-copies');
    const errors = validatorErrors();
    check(errors.length === 0, `html-validate: ${errors.length} errors: ${errors.slice(0, 5).join('; ')}`);
    figures.push(`html-validate ${errors.length} errors`);

    for (const how of ['file', 'http']) {
        const where = `web copies, ${how}: `;
        for (const colorScheme of ['light', 'dark']) {
            const page = await openPage(pageUrls[how], { colorScheme });
            check(await page.evaluate(() => document.compatMode) === 'CSS1Compat', `${where}not in standards mode`);
            if (how === 'http' && colorScheme === 'light') {
                const bytes = await page.evaluate(() => [...document.querySelectorAll('style, script')]
                    .reduce((sum, el) => sum + new TextEncoder().encode(el.textContent).length, 0));
                check(bytes <= 8192, `${where}script and style are ${bytes} bytes`);
                figures.push(`script and style ${bytes} bytes`);
            }
            await loadEverything(page);
            const violations = await axeViolations(page);
            check(violations.length === 0, `${where}${colorScheme}: axe: ${violations.join('; ')}`);
            check(page.failed.length === 0, `${where}failed requests: ${page.failed.join(', ')}`);
            if (how === 'http' && colorScheme === 'light')
                figures.push(`axe ${violations.length} violations`);
            await page.context().close();
        }
    }

    // Narrow screens: nothing wider than the screen, at least two thumbnails a row.
    for (const [how, width, height] of [['file', 320, 640], ['http', 320, 640], ['file', 390, 844], ['http', 390, 844]]) {
        const where = `web copies, ${how}, at ${width} x ${height}: `;
        const page = await openPage(pageUrls[how], { viewport: { width, height }, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
        await loadEverything(page);
        const seen = await page.evaluate(() => ({
            scrollWidth: document.documentElement.scrollWidth,
            wide: [...document.body.querySelectorAll('*')].filter((el) => el.getBoundingClientRect().right > innerWidth + 0.5)
                .map((el) => el.tagName + (el.id ? '#' + el.id : '')).slice(0, 5),
            firstRow: (() => {
                const cells = [...document.querySelectorAll('.thumbs li')];
                return cells.filter((c) => c.offsetTop === cells[0].offsetTop).length;
            })(),
        }));
        check(seen.scrollWidth <= width, `${where}the page is ${seen.scrollWidth} wide`);
        check(seen.wide.length === 0, `${where}wider than the screen: ${seen.wide.join(', ')}`);
        check(seen.firstRow >= 2, `${where}${seen.firstRow} thumbnails in a row`);
        await page.context().close();
    }

    // The copy taken by the shown width and the screen's density: a picture shown 375 wide
    // on a screen of 1.25 device pixels a CSS pixel needs 469 pixels, which the 1x copy has;
    // a phone of density 3 takes the 2x copy.
    for (const [dpr, width, copy] of [[1.25, 407, '.1x.jpg'], [3, 390, '.2x.jpg']]) {
        const page = await openPage(pageUrls.http, { viewport: { width, height: 800 }, deviceScaleFactor: dpr });
        const seen = await page.evaluate(async () => {
            const img = document.querySelector('main figure img');
            img.scrollIntoView();
            await new Promise((resolve) => (img.complete ? resolve() : img.addEventListener('load', resolve, { once: true })));
            return { shown: img.getBoundingClientRect().width, current: img.currentSrc };
        });
        if (dpr === 1.25)
            check(Math.abs(seen.shown - 375) < 0.5, `shown ${seen.shown} wide at ${width}, not 375`);
        check(seen.current.endsWith(copy), `density ${dpr}, shown ${seen.shown} wide: took ${seen.current}, not the ${copy} copy`);
        await page.context().close();
    }

    // 2. The viewer.
    const page = await openPage(pageUrls.http, { viewport: { width: 1280, height: 800 } });
    const ids = await page.evaluate(() => [...document.querySelectorAll('main figure')].map((f) => f.id));
    const viewer = () => page.evaluate(() => {
        const d = document.getElementById('viewer');
        return {
            open: !!d?.open,
            count: document.getElementById('viewer-count')?.textContent,
            src: document.getElementById('viewer-image')?.getAttribute('src'),
            original: document.getElementById('viewer-original')?.getAttribute('href'),
            hash: location.hash,
            focus: document.activeElement?.closest('.thumbs li') ? [...document.querySelectorAll('.thumbs a')].indexOf(document.activeElement) : -1,
        };
    });
    const sources = await page.evaluate(() => [...document.querySelectorAll('main figure img')].map((img) => img.getAttribute('src')));
    const shows = async (i, what) => {
        const v = await viewer();
        check(v.open, `viewer: not open ${what}`);
        check(v.count === `${i + 1} of ${count}`, `viewer: shows "${v.count}" ${what}, not ${i + 1} of ${count}`);
        check(v.src === sources[i], `viewer: shows ${v.src} ${what}, not picture ${i + 1}`);
        check(v.hash === `#${ids[i]}`, `viewer: the address has ${v.hash} ${what}, not #${ids[i]}`);
        return v;
    };
    await page.locator('.thumbs a').nth(2).click();
    const opened = await shows(2, 'after a click on the third thumbnail');
    check(opened.original === (await page.locator('main figure a').nth(2).getAttribute('href')),
        `viewer: the original link is ${opened.original}`);
    const dialogViolations = await axeViolations(page);
    check(dialogViolations.length === 0, `viewer: axe: ${dialogViolations.join('; ')}`);
    const nextCopy = new URL(sources[3], pageUrls.http).href.replace(/\.1x\.jpg$/, '');
    check(page.requested.some((u) => u.startsWith(nextCopy) && !u.endsWith('.thumb.jpg')),
        'viewer: the next picture was not fetched while the third is shown');
    await page.keyboard.press('ArrowRight');
    await shows(3, 'after Right');
    await page.keyboard.press('ArrowLeft');
    await shows(2, 'after Left');
    await page.keyboard.press('End');
    await shows(count - 1, 'after End');
    await page.keyboard.press('Home');
    await shows(0, 'after Home');
    await page.getByRole('button', { name: 'Next picture' }).click();
    await shows(1, 'after the next button');
    await page.getByRole('button', { name: 'Previous picture' }).click();
    await shows(0, 'after the previous button');
    await page.keyboard.press('Escape');
    let v = await viewer();
    check(!v.open, 'viewer: Escape did not close it');
    check(v.focus === 2, `viewer: after Escape the focus is on thumbnail ${v.focus + 1}, not the third`);
    check(await until(page, () => location.hash === ''), 'viewer: closing it left the address at its picture');
    // Back closes it; the picture's own link opens it too.
    await page.locator('main figure a').nth(4).click();
    await shows(4, 'after a click on the fifth picture');
    await page.goBack();
    check(await until(page, () => !document.getElementById('viewer').open), 'viewer: going back did not close it');
    v = await viewer();
    check(v.hash === '', `viewer: going back left the address at ${v.hash}`);
    await page.getByRole('button', { name: 'Close' }).count().then((n) => check(n === 0, 'viewer: a close button shows while closed'));
    check(page.failed.length === 0, `viewer: failed requests: ${page.failed.join(', ')}`);
    await page.context().close();

    // A shared link opens its picture; a swipe to the left shows the next one.
    const phone = await openPage(`${pageUrls.http}#${ids[6]}`, { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    const phoneViewer = async () => phone.evaluate(() => document.getElementById('viewer')?.open && document.getElementById('viewer-count').textContent);
    check(await phoneViewer() === `7 of ${count}`, `shared link #${ids[6]}: viewer shows ${await phoneViewer()}`);
    const cdp = await phone.context().newCDPSession(phone);
    const touch = (type, x) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y: 400 }] });
    await touch('touchStart', 300);
    await touch('touchMove', 200);
    await touch('touchMove', 100);
    await touch('touchEnd');
    check(await until(phone, (expected) => document.getElementById('viewer-count').textContent === expected, `8 of ${count}`),
        `swipe: the viewer shows ${await phoneViewer()}, not 8 of ${count}`);
    await phone.context().close();

    // Without JavaScript: a thumbnail leads down the page to its picture, a picture to its
    // original, and there is no viewer.
    const still = await openPage(pageUrls.http, { javaScriptEnabled: false, viewport: { width: 1280, height: 800 } });
    // Without JavaScript the browser cannot tell whether the element stands still: no waiting.
    await still.locator('.thumbs a').nth(2).click({ force: true });
    check(await until(still, (id) => {
        const top = document.getElementById(id).getBoundingClientRect().top;
        return location.hash === '#' + id && top >= -1 && top < innerHeight / 2;
    }, ids[2]), 'without JavaScript: the third thumbnail did not lead to its picture');
    check(await still.locator('dialog').count() === 0, 'without JavaScript: a viewer is there');
    const original = await still.locator('main figure a').nth(2).getAttribute('href');
    await still.locator('main figure a').nth(2).click({ force: true });
    await still.waitForURL(new URL(original, pageUrls.http).href, { waitUntil: 'commit' }).catch(() => {});
    check(still.url() === new URL(original, pageUrls.http).href, `without JavaScript: the picture's link went to ${still.url()}`);
    check(still.failed.length === 0, `without JavaScript: failed requests: ${still.failed.join(', ')}`);
    await still.context().close();

    // 3. The option off, with the template made anew: the old page in quirks mode, and no
    // request fails.
    rmSync(path.join(folder, 'album.SRC'));
    makeAlbum('--no-web-copies');
    figures.push(`option off: html-validate ${validatorErrors().length} errors`);
    for (const how of ['file', 'http']) {
        const old = await openPage(pageUrls[how]);
        check(await old.evaluate(() => document.compatMode) === 'BackCompat', `option off, ${how}: not in quirks mode`);
        check(await old.evaluate(() => document.body.getAttribute('text')) === '#000000', `option off, ${how}: no text colour`);
        await loadEverything(old);
        check(old.failed.length === 0, `option off, ${how}: failed requests: ${old.failed.join(', ')}`);
        if (how === 'http')
            figures.push(`option off: axe ${(await axeViolations(old)).length} rules violated`);
        await old.context().close();
    }
} finally {
    await browser.close();
    server.close();
}

if (problems.length) {
    for (const p of problems)
        console.error(`check-page: FAIL ${p}`);
    fail(`${problems.length} problem(s)`);
}
console.log(`check-page: the page of ${count} pictures is fine from file:// and http://, the viewer works, the old page `
    + `loads everything: ${figures.join(', ')}`);
