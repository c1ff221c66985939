// The page of web-sized copies in Chromium, on a folder of 40 photos: a standards-mode
// document that html-validate and axe-core find no fault in, that no screen is too narrow
// for and whose names break after "_" and "-", that lets the browser take the copy the
// shown width needs and loads no picture below a phone's first screen, and whose picture
// viewer draws its picture sharp on large screens from a viewer copy that the page's first
// view never loads, works with the mouse, the keys, a swipe (touch emulated), the address and the back
// button, takes the focus and gives it back, announces each picture, holds the page behind
// still, fills the screen, downloads the original, zooms and pans, names a picture that
// cannot load, and leaves clicks with Ctrl, Shift or the middle button and links in
// descriptions to the browser; the dates taken in the captions, the days' headings and the
// span, valid and accessible; the page's words in the locale's language; every link works
// without JavaScript. Then the page with the option off: the old page, in quirks mode, but
// no request of it fails.
//
//   node check-page.mjs MAKE_ALBUM_FOLDER PICTAVO_ALBUM

import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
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
const { cancelledByPage, chromiumArgs, pageTools, serveFolder } = await import('./serve.mjs');
const { chromium, HtmlValidate, axePath, chromiumPath } = await pageTools(fail);

const work = mkdtempSync(path.join(tmpdir(), 'pictavo-page-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const folder = path.join(work, 'pictures');
const manifestPath = path.join(work, 'manifest.json');
execFileSync(maker, ['--photos', folder, manifestPath], { stdio: 'inherit' });
const manifest = JSON.parse(readFileSync(manifestPath, 'utf8'));
const pageFile = path.join(folder, manifest.page);
const count = manifest.pictures.length;

// The album made in the locale LANG (English unless given).
function makeAlbumIn(lang, ...options) {
    const env = { ...process.env, LANG: lang };
    delete env.LC_ALL;
    delete env.LC_MESSAGES;
    try {
        execFileSync(album, [...options, folder], { stdio: ['ignore', 'pipe', 'pipe'], env });
    } catch (e) {
        fail(`pictavo-album ${options.join(' ')} failed (exit ${e.status}): ${e.stderr}`);
    }
}
const makeAlbum = (...options) => makeAlbumIn('C.UTF-8', ...options);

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

// A page whose failed requests (an error, or a status of 400 or more; not one the page
// cancelled) are noted, and the requests it made and the addresses that came whole.
async function openPage(url, options = {}) {
    const context = await browser.newContext(options);
    const page = await context.newPage();
    page.failed = [];
    page.requested = [];
    page.loaded = new Set();
    page.on('requestfailed', (r) => {
        if (!cancelledByPage(r))
            page.failed.push(`${r.url()} (${r.failure()?.errorText})`);
    });
    page.on('response', (r) => {
        if (r.status() >= 400)
            page.failed.push(`${r.url()} (${r.status()})`);
    });
    page.on('requestfinished', async (r) => {
        if ((await r.response())?.ok())
            page.loaded.add(r.url());
    });
    page.on('request', (r) => page.requested.push(r.url()));
    page.on('pageerror', (e) => page.failed.push(`script error: ${e.message}`));
    await page.goto(url, { waitUntil: 'load' });
    return page;
}

// Every picture scrolled into view and loaded, so that the late ones are requested too; one
// that comes broken is noted with the failed requests.
async function loadEverything(page) {
    const broken = await page.evaluate(async () => {
        for (const img of document.images) {
            img.scrollIntoView();
            // A picture below the first screen gets its source as it comes near.
            while (img.src.startsWith('data:'))
                await new Promise((resolve) => requestAnimationFrame(resolve));
            await new Promise((resolve) => (img.complete ? resolve() : img.addEventListener('load', resolve, { once: true })));
        }
        window.scrollTo(0, 0);
        return [...document.images].filter((img) => img.currentSrc && !img.naturalWidth).map((img) => img.currentSrc);
    });
    page.failed.push(...broken.map((src) => `${src} (did not load)`));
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
                check(bytes <= 12288, `${where}script and style are ${bytes} bytes`);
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
            // Names whose lines break elsewhere than after "_", "-" or a blank.
            badBreaks: [...document.querySelectorAll('.thumbs span, main h2')].filter((name) => {
                const walker = document.createTreeWalker(name, NodeFilter.SHOW_TEXT), range = document.createRange();
                let top = null, last = '';
                for (let node; (node = walker.nextNode());) {
                    for (let i = 0; i < node.length; ++i) {
                        range.setStart(node, i);
                        range.setEnd(node, i + 1);
                        const now = range.getClientRects()[0]?.top;
                        if (top !== null && now > top + 1 && !/[-_ ]/.test(last))
                            return true;
                        top = now ?? top;
                        last = node.data[i];
                    }
                }
                return false;
            }).map((name) => name.textContent).slice(0, 3),
            firstRow: (() => {
                const cells = [...document.querySelectorAll('.thumbs li')];
                return cells.filter((c) => c.offsetTop === cells[0].offsetTop).length;
            })(),
        }));
        check(seen.scrollWidth <= width, `${where}the page is ${seen.scrollWidth} wide`);
        check(seen.wide.length === 0, `${where}wider than the screen: ${seen.wide.join(', ')}`);
        check(seen.badBreaks.length === 0, `${where}names broken inside a word: ${seen.badBreaks.join(', ')}`);
        check(seen.firstRow >= 2, `${where}${seen.firstRow} thumbnails in a row`);
        await page.context().close();
    }

    // A phone's first view loads what its first screen shows and no copy of a picture below
    // it, within 250 KB; the pictures come as the reader scrolls to them.
    const light = await openPage(pageUrls.http, { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    await light.waitForTimeout(1500);
    const firstView = await light.evaluate(() => performance.getEntriesByType('navigation')
        .concat(performance.getEntriesByType('resource')).reduce((sum, entry) => sum + entry.encodedBodySize, 0));
    const early = [...light.loaded].filter((url) => /\.([12]x|view)\.jpg$/.test(url)).map((url) => url.split('/').pop());
    check(early.length === 0, `phone: the first view loads picture copies below the first screen: ${early.join(', ')}`);
    check(firstView <= 250 * 1024, `phone: the first view is ${firstView} bytes`);
    figures.push(`phone first view ${firstView} bytes`);
    // The pictures that wait keep their boxes: the page does not move as they come (each
    // figure within a pixel, which the ratio of a picture's attributes and its own may take).
    const figureHeights = () => light.evaluate(() => [...document.querySelectorAll('figure')]
        .map((figure) => Math.round(figure.getBoundingClientRect().height)));
    const waitingHeights = await figureHeights();
    await loadEverything(light);
    const loadedHeights = await figureHeights();
    check(waitingHeights.every((height, i) => Math.abs(height - loadedHeights[i]) <= 1),
        `phone: the page moves as its pictures come: figures ${waitingHeights.slice(0, 6)} high before, ${loadedHeights.slice(0, 6)} after`);
    check(light.requested.some((url) => /\.[12]x\.jpg$/.test(url)) && light.failed.length === 0,
        `phone: scrolled down, the pictures did not load: ${light.failed.join(', ')}`);
    await light.context().close();

    // The copy taken by the shown width and the screen's density: a picture shown 375 wide
    // on a screen of 1.25 device pixels a CSS pixel needs 469 pixels, which the 1x copy has;
    // a phone of density 3 takes the 2x copy.
    for (const [dpr, width, copy] of [[1.25, 407, '.1x.jpg'], [3, 390, '.2x.jpg']]) {
        const page = await openPage(pageUrls.http, { viewport: { width, height: 800 }, deviceScaleFactor: dpr });
        const seen = await page.evaluate(async () => {
            const img = document.querySelector('main figure img');
            img.scrollIntoView();
            while (img.src.startsWith('data:'))
                await new Promise((resolve) => requestAnimationFrame(resolve));
            await new Promise((resolve) => (img.complete ? resolve() : img.addEventListener('load', resolve, { once: true })));
            return { shown: img.getBoundingClientRect().width, current: img.currentSrc };
        });
        if (dpr === 1.25)
            check(Math.abs(seen.shown - 375) < 0.5, `shown ${seen.shown} wide at ${width}, not 375`);
        check(seen.current.endsWith(copy), `density ${dpr}, shown ${seen.shown} wide: took ${seen.current}, not the ${copy} copy`);
        await page.context().close();
    }

    // Large screens, a 2560 x 1440 at 1x and a 1440 x 900 at 2x: the viewer draws a photo
    // larger than both, landscape and portrait, from its viewer copy at no more than about
    // one screen pixel a copy pixel, filling the room the screen gives it; the page, scrolled
    // through, loads no viewer copy.
    const large = path.join(work, 'large');
    execFileSync(maker, ['--large', large, path.join(work, 'large.json')], { stdio: 'inherit' });
    try {
        execFileSync(album, ['--web-copies', large], { stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (e) {
        fail(`pictavo-album --web-copies on the large photos failed (exit ${e.status}): ${e.stderr}`);
    }
    const largeServer = await serveFolder(large);
    for (const [width, height, dpr] of [[2560, 1440, 1], [1440, 900, 2]]) {
        const where = `${width} x ${height} at ${dpr}x: `;
        const screen = await openPage(largeServer.base + 'album.html', { viewport: { width, height }, deviceScaleFactor: dpr });
        await loadEverything(screen);
        const loaded = screen.requested.filter((url) => url.includes('.view.'));
        check(loaded.length === 0, `${where}the page loads viewer copies: ${loaded.join(', ')}`);
        for (const n of [0, 2]) {
            await screen.locator('.thumbs a').nth(n).click();
            const drawn = await screen.evaluate(async () => {
                const image = document.getElementById('viewer-image');
                while (!image.complete || !image.currentSrc)
                    await new Promise((resolve) => requestAnimationFrame(resolve));
                const copy = new Image();
                copy.src = image.currentSrc;
                await copy.decode();
                // The picture as painted inside its box, and the room the viewer has for it.
                const ratio = copy.naturalWidth / copy.naturalHeight, box = image.getBoundingClientRect();
                const room = image.parentElement.getBoundingClientRect();
                return { current: image.currentSrc, pixels: copy.naturalWidth, painted: Math.min(box.width, box.height * ratio),
                    room: Math.min(room.width, room.height * ratio) };
            });
            const perCopyPixel = drawn.painted * dpr / drawn.pixels;
            check(drawn.current.endsWith('.view.jpg'), `${where}picture ${n + 1} is drawn from ${drawn.current}, not its viewer copy`);
            check(perCopyPixel <= 1.05, `${where}picture ${n + 1} is drawn at ${perCopyPixel.toFixed(2)} screen pixels a copy pixel`);
            check(drawn.painted >= 0.9 * Math.min(drawn.room, drawn.pixels / dpr),
                `${where}picture ${n + 1} is drawn ${Math.round(drawn.painted)} wide in a room of ${Math.round(drawn.room)}`);
            figures.push(`${where}${Math.round(drawn.painted)} of ${Math.round(drawn.room)} wide, ${perCopyPixel.toFixed(2)} a copy pixel`);
            // Zoomed to its full detail, the picture needs more than its viewer copy: the original.
            await screen.mouse.move(width / 2, height / 2);
            await screen.mouse.wheel(0, -2000);
            const original = new URL(await screen.locator('main figure > a').nth(n).getAttribute('href'), largeServer.base).href;
            check(await until(screen, (url) => {
                const image = document.getElementById('viewer-image');
                return image.currentSrc === url && image.complete;
            }, original),
                `${where}zoomed, picture ${n + 1} did not load its original`);
            await screen.keyboard.press('Escape');
            await screen.keyboard.press('Escape');
            await until(screen, () => location.hash === '');
        }
        check(screen.failed.length === 0, `${where}failed requests: ${screen.failed.join(', ')}`);
        await screen.context().close();
    }
    largeServer.close();

    // 2. The viewer.
    const page = await openPage(pageUrls.http, { viewport: { width: 1280, height: 800 } });
    const ids = await page.evaluate(() => [...document.querySelectorAll('main figure')].map((f) => f.id));
    const viewer = () => page.evaluate(() => {
        const d = document.getElementById('viewer');
        return {
            open: !!d?.open,
            count: document.getElementById('viewer-count')?.textContent,
            status: document.getElementById('viewer-status')?.textContent,
            src: document.getElementById('viewer-image')?.getAttribute('src'),
            original: document.getElementById('viewer-original')?.getAttribute('href'),
            hash: location.hash,
            focus: document.activeElement?.closest('.thumbs li') ? [...document.querySelectorAll('.thumbs a')].indexOf(document.activeElement) : -1,
        };
    });
    const sources = await page.evaluate(() => [...document.querySelectorAll('main figure img')].map((img) => img.dataset.src || img.getAttribute('src')));
    const names = manifest.pictures.map((p) => p.file);
    const shows = async (i, what) => {
        const v = await viewer();
        check(v.status === `${names[i]}, ${i + 1} of ${count}`, `viewer: announces "${v.status}" ${what}`);
        check(v.open, `viewer: not open ${what}`);
        check(v.count === `${i + 1} of ${count}`, `viewer: shows "${v.count}" ${what}, not ${i + 1} of ${count}`);
        check(v.src === sources[i], `viewer: shows ${v.src} ${what}, not picture ${i + 1}`);
        check(v.hash === `#${ids[i]}`, `viewer: the address has ${v.hash} ${what}, not #${ids[i]}`);
        return v;
    };
    await page.locator('.thumbs a').nth(2).click();
    const opened = await shows(2, 'after a click on the third thumbnail');
    check(opened.original === (await page.locator('main figure > a').nth(2).getAttribute('href')),
        `viewer: the original link is ${opened.original}`);
    // A description is read once: as the caption, not as the picture's name too.
    const readTwice = await page.evaluate(() => [...document.querySelectorAll('main figure, #viewer')].filter((where) => {
        const caption = where.querySelector('figcaption, #viewer-description')?.textContent.trim();
        return caption && [...where.querySelectorAll('img')].some((img) => img.alt.trim() === caption);
    }).map((where) => where.id));
    check(readTwice.length === 0, `a description is also the picture's name in ${readTwice.join(', ')}`);
    const dialogViolations = await axeViolations(page);
    check(dialogViolations.length === 0, `viewer: axe: ${dialogViolations.join('; ')}`);
    for (const [near, which] of [[3, 'next'], [1, 'previous']]) {
        const nearCopy = new URL(sources[near], pageUrls.http).href.replace(/\.1x\.jpg$/, '');
        check(page.requested.some((u) => u.startsWith(nearCopy) && !u.endsWith('.thumb.jpg')),
            `viewer: the ${which} picture was not fetched while the third is shown`);
    }
    // Full screen by its button and F; the original downloaded as itself.
    await page.getByRole('button', { name: 'Full Screen' }).click();
    check(await until(page, () => document.fullscreenElement && document.getElementById('viewer').open),
        'viewer: the Full Screen button did not fill the screen');
    await page.keyboard.press('f');
    check(await until(page, () => !document.fullscreenElement && document.getElementById('viewer').open),
        'viewer: F did not leave full screen');
    // The key in either case: with Shift, and as Caps Lock gives it.
    await page.keyboard.press('Shift+F');
    check(await until(page, () => document.fullscreenElement), 'viewer: Shift+F did not fill the screen');
    await page.keyboard.press('F');
    check(await until(page, () => !document.fullscreenElement && document.getElementById('viewer').open),
        'viewer: F with Caps Lock did not leave full screen');
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 5000 }).catch(() => null),
        page.getByRole('link', { name: 'Download' }).click()]);
    check(download?.suggestedFilename() === names[2], `viewer: Download gave ${download?.suggestedFilename()}, not ${names[2]}`);
    // The wheel zooms to the original's detail and loads it: these photos fit the viewer's
    // box, so their viewer copies have their originals' pixels and serve (the large photos
    // above load their originals); a drag pans without moving to another picture; Escape
    // takes the zoom back, then closes. Zoomed, the page stays valid and accessible.
    const zoomOf = (where) => where.evaluate(() => {
        const image = document.getElementById('viewer-image'), matrix = new DOMMatrix(getComputedStyle(image).transform);
        return { zoom: matrix.a, x: matrix.e, y: matrix.f, current: image.currentSrc };
    });
    await page.mouse.move(640, 400);
    await page.mouse.wheel(0, -2000);
    check(await until(page, () => /\.view\.jpg$/.test(document.getElementById('viewer-image').currentSrc)),
        `zoom: the wheel did not load the original's detail (shows ${(await zoomOf(page)).current})`);
    const wheeled = await zoomOf(page);
    check(wheeled.zoom >= 2, `zoom: the wheel zoomed to ${wheeled.zoom}`);
    const zoomedErrors = new HtmlValidate({ extends: ['html-validate:standard'] }).validateStringSync(await page.content())
        .results.flatMap((r) => r.messages.map((m) => `${m.ruleId}: ${m.message}`));
    check(zoomedErrors.length === 0, `zoom: html-validate: ${zoomedErrors.slice(0, 5).join('; ')}`);
    const zoomedViolations = await axeViolations(page);
    check(zoomedViolations.length === 0, `zoom: axe: ${zoomedViolations.join('; ')}`);
    await page.mouse.down();
    await page.mouse.move(400, 300, { steps: 5 });
    await page.mouse.up();
    const dragged = await zoomOf(page);
    check(dragged.x < wheeled.x && dragged.y < wheeled.y && dragged.zoom === wheeled.zoom,
        `zoom: a drag moved the picture from ${wheeled.x}, ${wheeled.y} to ${dragged.x}, ${dragged.y}`);
    await shows(2, 'after a drag of the zoomed picture');
    await page.keyboard.press('Escape');
    check((await zoomOf(page)).zoom === 1 && (await viewer()).open, 'zoom: Escape did not take the zoom back first');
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
    await page.locator('main figure > a').nth(4).click();
    await shows(4, 'after a click on the fifth picture');
    await page.goBack();
    check(await until(page, () => !document.getElementById('viewer').open), 'viewer: going back did not close it');
    v = await viewer();
    check(v.hash === '', `viewer: going back left the address at ${v.hash}`);
    await page.getByRole('button', { name: 'Close' }).count().then((n) => check(n === 0, 'viewer: a close button shows while closed'));
    check(page.failed.length === 0, `viewer: failed requests: ${page.failed.join(', ')}`);

    // The focus and the page behind: opened, the viewer has the focus on its Close button and
    // the page behind does not scroll; closed in any way, the link that opened it has the focus
    // by the time the close event is handled, and keeps it.
    const nameFocus = () => {
        // "thumbnail 3", "picture 5", or the focused element's id or tag.
        window.focusName = () => {
            const element = document.activeElement;
            const thumbnail = [...document.querySelectorAll('.thumbs a')].indexOf(element);
            const picture = [...document.querySelectorAll('main figure > a')].indexOf(element);
            return thumbnail >= 0 ? `thumbnail ${thumbnail + 1}` : picture >= 0 ? `picture ${picture + 1}` : element?.id || element?.tagName;
        };
    };
    const focusName = () => page.evaluate(() => window.focusName());
    // The page's scroll position once it has stopped moving (it scrolls smoothly).
    const steadyScroll = async () => {
        let last = null;
        for (const end = Date.now() + 3000; Date.now() < end; await page.waitForTimeout(100)) {
            const now = await page.evaluate(() => scrollY);
            if (now === last)
                break;
            last = now;
        }
        return last;
    };
    // The inputs that scroll a page, each with how far it moved the page behind.
    const scrolledBehind = async () => {
        const moves = [];
        await page.mouse.move(640, 400);
        for (const [input, give] of [['End', () => page.keyboard.press('End')], ['Page Down', () => page.keyboard.press('PageDown')],
            ['Down', () => page.keyboard.press('ArrowDown')], ['the wheel', () => page.mouse.wheel(0, 3000)]]) {
            const before = await steadyScroll();
            await give();
            await page.waitForTimeout(100);
            moves.push([input, (await steadyScroll()) - before]);
        }
        return moves.filter(([, by]) => by !== 0).map(([input, by]) => `${input} by ${by} px`);
    };
    // The focus when the viewer's close event has been handled (this listener comes after the
    // viewer's own), and once the address has lost the picture.
    const focusAfterClose = async (close) => {
        await page.evaluate(() => {
            window.focusAtClose = null;
            document.getElementById('viewer').addEventListener('close', () => (window.focusAtClose = window.focusName()), { once: true });
        });
        await close();
        await until(page, () => window.focusAtClose !== null && location.hash === '');
        return page.evaluate(() => [window.focusAtClose, window.focusName()]);
    };
    const thumbnail = (n) => page.locator('.thumbs a').nth(n - 1);
    const closers = {
        Escape: () => page.keyboard.press('Escape'),
        'the Close button': () => page.getByRole('button', { name: 'Close' }).click(),
        Back: () => page.goBack(),
    };
    await page.evaluate(nameFocus);
    for (const [opener, open, closer] of [
        ['thumbnail 3', () => thumbnail(3).click(), 'Escape'],
        ['thumbnail 3', () => thumbnail(3).click(), 'the Close button'],
        ['thumbnail 3', () => thumbnail(3).click(), 'Back'],
        ['picture 5', () => page.locator('main figure > a').nth(4).click(), 'the Close button'],
        ['thumbnail 8', () => thumbnail(8).press('Enter'), 'Escape'],
        ['thumbnail 8', () => thumbnail(8).press('Enter'), 'Back'],
    ]) {
        const where = `viewer opened by ${opener}, closed by ${closer}: `;
        await open();
        if (!check(await until(page, () => document.getElementById('viewer').open), `${where}not open`))
            continue;
        const first = await focusName();
        check(first === 'viewer-close', `${where}the focus is on ${first} when it opens, not the Close button`);
        const scrolled = await scrolledBehind();
        check(scrolled.length === 0, `${where}the page behind scrolled: ${scrolled.join(', ')}`);
        const [atClose, after] = await focusAfterClose(closers[closer]);
        check(atClose === opener && after === opener, `${where}the focus is on ${atClose} at the close event, then on ${after}`);
    }
    // Opened at a picture, the viewer gives the focus to that picture's thumbnail.
    await page.evaluate((id) => history.replaceState(null, '', '#' + id), ids[9]);
    await page.reload();
    await page.evaluate(nameFocus);
    const sharedFirst = await focusName();
    check(sharedFirst === 'viewer-close', `viewer opened at #${ids[9]}: the focus is on ${sharedFirst}, not the Close button`);
    const [sharedClose, sharedAfter] = await focusAfterClose(closers.Escape);
    check(sharedClose === 'thumbnail 10' && sharedAfter === 'thumbnail 10',
        `viewer opened at #${ids[9]}, closed by Escape: the focus is on ${sharedClose} at the close event, then on ${sharedAfter}`);

    // A click with Ctrl or Shift, or with the middle button, is the browser's: the thumbnail's
    // link opens in a page of its own.
    for (const [how, options] of [['Ctrl+click', { modifiers: ['Control'] }], ['Shift+click', { modifiers: ['Shift'] }],
        ['a middle click', { button: 'middle' }]]) {
        const opened = page.context().waitForEvent('page', { timeout: 5000 }).catch(() => null);
        await thumbnail(3).click(options);
        const other = await opened, link = `${pageUrls.http}#${ids[2]}`;
        // A new page is blank until its navigation commits.
        await other?.waitForURL(link, { waitUntil: 'commit', timeout: 5000 }).catch(() => {});
        check(other?.url() === link, `viewer: ${how} on the third thumbnail opened ${other?.url() ?? 'no page'}`);
        const v = await viewer();
        if (!check(!v.open && v.hash === '', `viewer: ${how} on the third thumbnail was taken by the viewer`)) {
            await page.keyboard.press('Escape');
            await until(page, () => location.hash === '');
        }
        await other?.close();
    }
    const scriptErrors = page.failed.filter((f) => f.startsWith('script error'));
    check(scriptErrors.length === 0, `viewer: ${scriptErrors.join(', ')}`);

    // The address changed to a picture's anchor opens the viewer at it; emptied, it closes it.
    await page.evaluate((id) => (location.hash = '#' + id), ids[5]);
    check(await until(page, (expected) => document.getElementById('viewer').open
        && document.getElementById('viewer-count').textContent === expected, `6 of ${count}`),
        `viewer: the address set to #${ids[5]} did not open it at its picture`);
    await page.evaluate(() => (location.hash = ''));
    check(await until(page, () => !document.getElementById('viewer').open), 'viewer: the address emptied did not close it');

    // A link in a description is followed, in the page and in the viewer; the picture's own
    // link is taken. (The page notes whether the viewer took the click, and stops it there.)
    await page.evaluate(() => window.addEventListener('click', (event) => {
        window.taken = event.defaultPrevented;
        event.preventDefault();
    }));
    const described = page.locator('main figure figcaption a').first();
    await described.click();
    check(!(await page.evaluate(() => window.taken)) && !(await viewer()).open, 'viewer: a link in a description was taken');
    await page.locator('main figure > a').nth(1).click();
    await shows(1, 'after a click on the second picture');
    await page.locator('#viewer-description a').click();
    check(!(await page.evaluate(() => window.taken)), 'viewer: a link in the shown description was taken');
    await page.keyboard.press('Escape');
    await page.context().close();

    // A picture that cannot be loaded shows its name, linked to the original.
    const broken = await openPage(pageUrls.http, { viewport: { width: 1280, height: 800 } });
    const stem = new URL(sources[3], pageUrls.http).href.replace(/\.1x\.jpg$/, '');
    await broken.route((url) => url.href.startsWith(stem), (route) => route.abort());
    await broken.locator('.thumbs a').nth(3).click();
    const originalOf4 = await broken.locator('main figure > a').nth(3).getAttribute('href');
    check(await until(broken, (href) => {
        const link = document.querySelector('a#viewer-missing:not([hidden])');
        return link?.getAttribute('href') === href && link.textContent === decodeURIComponent(href);
    }, originalOf4), 'viewer: a picture that fails to load shows no link to its original');
    await broken.context().close();

    // A shared link opens its picture and gives the viewer the keys; a swipe to the left shows
    // the next one, to the right the previous one, and the browser takes no swipe for Back.
    const phone = await openPage(`${pageUrls.http}#${ids[6]}`, { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    const phoneViewer = async () => phone.evaluate(() => document.getElementById('viewer')?.open && document.getElementById('viewer-count').textContent);
    check(await phoneViewer() === `7 of ${count}`, `shared link #${ids[6]}: viewer shows ${await phoneViewer()}`);
    const cdp = await phone.context().newCDPSession(phone);
    const touch = (type, x) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y: 400 }] });
    await touch('touchStart', 300);
    await touch('touchMove', 200);
    await touch('touchMove', 100);
    await touch('touchEnd');
    const swipe = async (from, to) => {
        await touch('touchStart', from);
        await touch('touchMove', (from + to) / 2);
        await touch('touchMove', to);
        await touch('touchEnd');
    };
    await phone.keyboard.press('ArrowRight');
    check(await phoneViewer() === `8 of ${count}`, `shared link: Right after it opened shows ${await phoneViewer()}, not 8 of ${count}`);
    await swipe(300, 100);
    check(await until(phone, (expected) => document.getElementById('viewer-count').textContent === expected, `9 of ${count}`),
        `swipe: the viewer shows ${await phoneViewer()}, not 9 of ${count}`);
    await swipe(100, 300);
    check(await until(phone, (expected) => document.getElementById('viewer-count').textContent === expected, `8 of ${count}`),
        `swipe to the right: the viewer shows ${await phoneViewer()}, not 8 of ${count}`);
    // A double tap zooms; then a swipe pans instead of moving on; a double tap goes back; a
    // pinch zooms.
    const phoneZoom = async () => (await zoomOf(phone)).zoom;
    const touches = (type, ...points) => cdp.send('Input.dispatchTouchEvent',
        { type, touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
    // The taps of a double tap carry their times, 80 ms apart, however late a loaded machine
    // hands them to the page: the page tells a double tap by the events' times.
    const doubleTap = async () => {
        const start = Date.now() / 1000;
        for (let i = 0; i < 4; ++i) {
            await cdp.send('Input.dispatchTouchEvent', { type: i % 2 ? 'touchEnd' : 'touchStart',
                touchPoints: i % 2 ? [] : [{ x: 195, y: 400 }], timestamp: start + i * 0.04 });
        }
    };
    // Whether the picture's zoom comes to lie within [low, high].
    const zoomComes = (low, high) => until(phone, ([low, high]) => {
        const zoom = new DOMMatrix(getComputedStyle(document.getElementById('viewer-image')).transform).a;
        return zoom >= low && zoom <= high;
    }, [low, high]);
    await doubleTap();
    check(await zoomComes(1.01, 1e9), `zoom: a double tap zoomed to ${await phoneZoom()}`);
    const tapped = await zoomOf(phone);
    await swipe(300, 150);
    const panned = await zoomOf(phone);
    check(await phoneViewer() === `8 of ${count}` && panned.x < tapped.x,
        `zoom: a swipe on the zoomed picture shows ${await phoneViewer()}, moved it from ${tapped.x} to ${panned.x}`);
    await doubleTap();
    check(await zoomComes(1, 1), `zoom: a second double tap left the zoom at ${await phoneZoom()}`);
    await touches('touchStart', [150, 400], [240, 400]);
    await touches('touchMove', [120, 400], [270, 400]);
    await touches('touchMove', [100, 400], [290, 400]);
    await touches('touchEnd');
    check(await zoomComes(1.5, 1e9), `zoom: a pinch zoomed to ${await phoneZoom()}`);
    const gestures = await phone.evaluate(() => getComputedStyle(document.getElementById('viewer')).touchAction);
    check(gestures === 'none', `swipe: the browser may take a swipe on the picture (touch-action ${gestures})`);
    await phone.context().close();

    // An album of one picture: no Previous or Next.
    const single = path.join(work, 'single');
    mkdirSync(single);
    copyFileSync(path.join(folder, manifest.pictures[0].file), path.join(single, manifest.pictures[0].file));
    writeFileSync(path.join(single, 'PictavoDir.INI'), '[Options]\r\nFileName=album.html\r\n');
    try {
        execFileSync(album, ['--web-copies', single], { stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (e) {
        fail(`pictavo-album --web-copies on one picture failed (exit ${e.status}): ${e.stderr}`);
    }
    const one = await openPage(pathToFileURL(path.join(single, 'album.html')).href);
    await one.locator('.thumbs a').first().click();
    const oneShown = await one.evaluate(() => ({
        count: document.getElementById('viewer-count').textContent,
        moves: [...document.querySelectorAll('.viewer-nav')].filter((b) => b.checkVisibility()).length,
    }));
    check(oneShown.count === '1 of 1' && oneShown.moves === 0,
        `one picture: the viewer shows "${oneShown.count}" with ${oneShown.moves} buttons to move`);
    await one.context().close();

    // The dates taken, in the order taken: each caption's time, a heading for each day, the
    // span under the title; the bitmap, with only its file's time, shows none. Valid and
    // accessible with them.
    const dated = path.join(work, 'dated');
    execFileSync(maker, [dated, path.join(work, 'dated.json')], { stdio: 'inherit' });
    const german = { ...process.env, LANG: 'de_DE.UTF-8' };
    delete german.LC_ALL;
    delete german.LC_MESSAGES;
    try {
        execFileSync(album, ['--web-copies', '--order', 'taken', dated], { stdio: ['ignore', 'pipe', 'pipe'], env: german });
    } catch (e) {
        fail(`pictavo-album --web-copies --order taken failed (exit ${e.status}): ${e.stderr}`);
    }
    const datedPage = path.join(dated, 'album.html');
    const datedReport = new HtmlValidate({ extends: ['html-validate:standard'] }).validateStringSync(readFileSync(datedPage, 'utf8'));
    const datedErrors = datedReport.results.flatMap((r) => r.messages.map((m) => `${m.line}:${m.column} ${m.ruleId}: ${m.message}`));
    check(datedErrors.length === 0, `dates: html-validate: ${datedErrors.slice(0, 5).join('; ')}`);
    const days = await openPage(pathToFileURL(datedPage).href);
    const shownDates = await days.evaluate(() => ({
        span: document.querySelector('.dates')?.textContent,
        days: [...document.querySelectorAll('main > h2')].map((h) => h.textContent),
        times: [...document.querySelectorAll('figcaption time')].map((t) => t.dateTime),
        undated: [...document.querySelectorAll('figure')].filter((f) => !f.querySelector('time')).map((f) => f.querySelector('a').getAttribute('href')),
    }));
    check(shownDates.span === '1. – 4. Mai 2024', `dates: the span is "${shownDates.span}"`);
    check(shownDates.days.join('|') === '1. Mai 2024|2. Mai 2024|4. Mai 2024', `dates: the days are ${shownDates.days.join(', ')}`);
    check(shownDates.times.join('|') === '2024-05-01T18:00:00+02:00|2024-05-01T20:15:00|2024-05-02T09:00:00|2024-05-04T12:30:00',
        `dates: the captions' times are ${shownDates.times.join(', ')}`);
    check(shownDates.undated.join('|') === 'chart.bmp', `dates: without a time: ${shownDates.undated.join(', ')}`);
    const datedViolations = await axeViolations(days);
    check(datedViolations.length === 0, `dates: axe: ${datedViolations.join('; ')}`);
    figures.push(`dates: html-validate ${datedErrors.length} errors, axe ${datedViolations.length} violations`);
    await days.context().close();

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
    const original = await still.locator('main figure > a').nth(2).getAttribute('href');
    await still.locator('main figure > a').nth(2).click({ force: true });
    await still.waitForURL(new URL(original, pageUrls.http).href, { waitUntil: 'commit' }).catch(() => {});
    check(still.url() === new URL(original, pageUrls.http).href, `without JavaScript: the picture's link went to ${still.url()}`);
    check(still.failed.length === 0, `without JavaScript: failed requests: ${still.failed.join(', ')}`);
    await still.context().close();

    // The page's own texts in the language of the locale, and in English marked as such where
    // it has none; the viewer's too. Valid and accessible in each.
    for (const [lang, tag, close, third] of [['de_DE.UTF-8', 'de-DE', 'Schließen', '3 von'], ['fr_FR.UTF-8', 'fr-FR', 'Fermer', '3 sur'],
        ['es_ES.UTF-8', 'es-ES', 'Cerrar', '3 de'], ['it_IT.UTF-8', 'it-IT', 'Chiudi', '3 di'], ['nl_NL.UTF-8', 'nl-NL', 'Sluiten', '3 van'],
        ['pt_PT.UTF-8', 'pt-PT', 'Fechar', '3 de'], ['pt_BR.UTF-8', 'pt-BR', 'Fechar', '3 de'], ['pl_PL.UTF-8', 'pl-PL', 'Zamknij', '3 z'],
        ['ja_JP.UTF-8', 'ja-JP', 'Close', '3 of']]) {
        const where = `in ${lang}: `, english = close === 'Close';
        rmSync(path.join(folder, 'album.SRC'));
        makeAlbumIn(lang, '--web-copies');
        const errors = validatorErrors();
        check(errors.length === 0, `${where}html-validate: ${errors.slice(0, 5).join('; ')}`);
        const local = await openPage(pageUrls.http);
        const texts = await local.evaluate(() => ['html', '.hint', 'footer p'].map((s) => [document.querySelector(s).lang,
            document.querySelector(s).textContent]));
        check(texts[0][0] === tag, `${where}the page's language is ${texts[0][0]}`);
        for (const [language, text] of texts.slice(1))
            check(english ? language === 'en' : language === '' && !/ the | by /.test(text), `${where}"${text}" in ${language || tag}`);
        await local.locator('.thumbs a').nth(2).click();
        const bar = await local.evaluate(() => ({
            place: document.getElementById('viewer-count').textContent,
            lang: document.querySelector('.viewer-bar').lang,
        }));
        check(bar.place === `${third} ${count}` && bar.lang === (english ? 'en' : ''), `${where}the viewer says "${bar.place}" in ${bar.lang}`);
        check(await local.getByRole('button', { name: close }).count() === 1, `${where}no button named ${close}`);
        const violations = await axeViolations(local);
        check(violations.length === 0, `${where}axe: ${violations.join('; ')}`);
        check(local.failed.length === 0, `${where}${local.failed.join(', ')}`);
        await local.context().close();
    }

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
} catch (e) {
    // The problems found up to a step that could not go on are reported with it.
    problems.push(`stopped: ${e.message.split('\n')[0]}`);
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
