// Makes a picture folder, runs pictavo-album on it and opens the page in Chromium, from
// file:// and over HTTP (served as "text/html" without a charset), checking that the page
// shows what it should; then the same with --web-copies, checking that every copy loads,
// every srcset candidate exists, nothing is squashed, and reporting the bytes of a first view.
//
//   node check-album.mjs MAKE_ALBUM_FOLDER PICTAVO_ALBUM

import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

function fail(message) {
    console.error(`check-album: ${message}`);
    process.exit(1);
}

if (process.argv.length !== 4)
    fail('usage: node check-album.mjs MAKE_ALBUM_FOLDER PICTAVO_ALBUM');
const [maker, album] = process.argv.slice(2);

if (!existsSync(path.join(here, 'node_modules', 'playwright-core')))
    fail('tests/browser/node_modules is missing: run scripts/install-deps');
const { chromium } = await import('playwright-core');
const { chromiumArgs, findOnPath, serveFolder } = await import('./serve.mjs');

const chromiumPath = findOnPath('chromium');
if (!chromiumPath)
    fail('chromium is not on PATH: run scripts/install-deps');

// 1. The picture folder and the album.
const work = mkdtempSync(path.join(tmpdir(), 'pictavo-browser-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const folder = path.join(work, 'pictures');
const manifestPath = path.join(work, 'manifest.json');
execFileSync(maker, [folder, manifestPath], { stdio: 'inherit' });
const manifest = JSON.parse(readFileSync(manifestPath, 'utf8'));

let albumOut;
try {
    albumOut = execFileSync(album, ['--headings', folder], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
} catch (e) {
    fail(`pictavo-album failed (exit ${e.status}): ${e.stderr}`);
}
if (albumOut !== 'Pictavo created!\n')
    fail(`pictavo-album printed ${JSON.stringify(albumOut)}`);

// 2. The folder over HTTP.
const server = await serveFolder(folder);
const base = server.base;

// 3. The page in Chromium.
const problems = [];
const check = (ok, message) => {
    if (!ok)
        problems.push(message);
};

const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: chromiumArgs,
});

async function linkReaches(url, how) {
    if (how === 'file') {
        try {
            return statSync(fileURLToPath(url)).isFile();
        } catch {
            return false;
        }
    }
    const response = await fetch(url);
    await response.arrayBuffer();
    return response.status === 200;
}

let imagesChecked = 0;
try {
    const page = await browser.newPage();
    for (const [how, url] of [['file', pathToFileURL(path.join(folder, manifest.page)).href],
                              ['http', base + manifest.page]]) {
        const where = `${how}: `;
        const response = await page.goto(url, { waitUntil: 'load' });
        if (how === 'http')
            check(response.headers()['content-type'] === 'text/html', `${where}served as ${response.headers()['content-type']}`);
        const seen = await page.evaluate(() => {
            const box = (el) => el.getBoundingClientRect();
            return {
                title: document.title,
                charset: document.characterSet,
                h1: document.querySelector('h1')?.textContent ?? null,
                images: [...document.images].map((img) => ({
                    src: img.getAttribute('src'),
                    complete: img.complete,
                    naturalWidth: img.naturalWidth,
                    naturalHeight: img.naturalHeight,
                    width: box(img).width,
                    height: box(img).height,
                    thumbnail: (img.closest('a')?.getAttribute('href') ?? '').startsWith('#'),
                })),
                anchors: [...document.querySelectorAll('a[name]')].map((a) => a.getAttribute('name')),
                thumbnailLinks: [...document.querySelectorAll('a[href^="#"]')].map((a) => a.getAttribute('href').slice(1)),
                pictureLinks: [...document.querySelectorAll('a[href]:not([href^="#"])')].map((a) => a.href),
                headings: [...document.querySelectorAll('h3')].map((h) => h.textContent),
                centred: [...document.querySelectorAll('center')].map((c) => c.textContent),
            };
        });

        check(seen.charset === 'UTF-8', `${where}document.characterSet is ${seen.charset}`);
        check(seen.title === manifest.title, `${where}title reads ${JSON.stringify(seen.title)}`);
        check(seen.h1 === manifest.title, `${where}heading reads ${JSON.stringify(seen.h1)}`);

        const count = manifest.pictures.length;
        check(seen.images.length === 2 * count, `${where}${seen.images.length} images for ${count} pictures`);
        for (const img of seen.images) {
            check(img.complete && img.naturalWidth > 0, `${where}image ${img.src} did not load`);
            if (img.thumbnail || img.naturalWidth === 0)
                continue;
            // Drawn upright and unsquashed: the box has the picture's own proportions.
            const drawn = img.width / img.height;
            const own = img.naturalWidth / img.naturalHeight;
            check(Math.abs(drawn / own - 1) <= 0.02,
                `${where}${img.src} drawn ${img.width}x${img.height}, picture is ${img.naturalWidth}x${img.naturalHeight}`);
            imagesChecked++;
        }

        check(seen.thumbnailLinks.length === count, `${where}${seen.thumbnailLinks.length} thumbnail links`);
        for (const target of seen.thumbnailLinks)
            check(seen.anchors.includes(target), `${where}thumbnail link #${target} has no anchor`);
        check(new Set(seen.anchors).size === count, `${where}${seen.anchors.length} anchors`);

        check(seen.pictureLinks.length === count, `${where}${seen.pictureLinks.length} picture links`);
        for (const link of seen.pictureLinks)
            check(await linkReaches(link, how), `${where}picture link ${link} reaches no file`);

        const headings = manifest.pictures.map((p) => p.heading);
        check(JSON.stringify(seen.headings) === JSON.stringify(headings),
            `${where}headings ${JSON.stringify(seen.headings)}, expected ${JSON.stringify(headings)}`);
        for (const p of manifest.pictures.filter((p) => p.description))
            check(seen.centred.includes(p.description), `${where}description of ${p.file} not shown as ${p.description}`);
    }

    // 4. The page of web-sized copies (the template made above stays as it is).
    try {
        execFileSync(album, ['--headings', '--web-copies', folder], { stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (e) {
        fail(`pictavo-album --web-copies failed (exit ${e.status}): ${e.stderr}`);
    }
    for (const how of ['file', 'http']) {
        const where = `web copies, ${how}: `;
        const view = await browser.newPage({ viewport: { width: 1280, height: 720 } });
        const url = how === 'file' ? pathToFileURL(path.join(folder, manifest.page)).href : base + manifest.page;
        await view.goto(url, { waitUntil: 'load' });
        // The bytes of the page and of every picture it loaded before any scrolling.
        const firstView = await view.evaluate(() => performance.getEntriesByType('navigation')
            .concat(performance.getEntriesByType('resource'))
            .reduce((sum, entry) => sum + entry.encodedBodySize, 0));
        // Everything scrolled into view, so that the late-loading pictures load too.
        await view.evaluate(async () => {
            for (const img of document.images) {
                img.scrollIntoView();
                await new Promise((resolve) => (img.complete ? resolve() : img.addEventListener('load', resolve, { once: true })));
            }
        });
        const seen = await view.evaluate(() => [...document.images].map((img) => ({
            src: img.getAttribute('src'),
            srcset: img.getAttribute('srcset'),
            current: img.currentSrc,
            alt: img.getAttribute('alt'),
            linkText: (img.closest('a')?.textContent ?? '').trim(),
            complete: img.complete,
            naturalWidth: img.naturalWidth,
            naturalHeight: img.naturalHeight,
            width: img.getBoundingClientRect().width,
            height: img.getBoundingClientRect().height,
        })));
        check(seen.length === 2 * manifest.pictures.length, `${where}${seen.length} images`);
        for (const img of seen) {
            check(img.complete && img.naturalWidth > 0, `${where}image ${img.current} did not load`);
            // A thumbnail whose caption names its link may have an empty alt text.
            check(typeof img.alt === 'string' && (img.alt.length > 0 || img.linkText.length > 0),
                `${where}image ${img.src} has no alt text`);
            for (const candidate of (img.srcset ?? '').split(',').map((c) => c.trim().split(' ')[0]).filter(Boolean))
                check(await linkReaches(new URL(candidate, url).href, how), `${where}srcset candidate ${candidate} reaches no file`);
            if (img.naturalWidth === 0)
                continue;
            const drawn = img.width / img.height;
            const own = img.naturalWidth / img.naturalHeight;
            check(Math.abs(drawn / own - 1) <= 0.03,
                `${where}${img.current} drawn ${img.width}x${img.height}, picture is ${img.naturalWidth}x${img.naturalHeight}`);
            imagesChecked++;
        }
        check(seen.some((img) => img.current.includes('/web/')), `${where}no image shows a web copy`);
        if (how === 'http')
            console.log(`check-album: web copies page, first view over HTTP: ${firstView} bytes`);
        await view.close();
    }
} finally {
    await browser.close();
    server.close();
}

if (problems.length) {
    for (const p of problems)
        console.error(`check-album: FAIL ${p}`);
    fail(`${problems.length} problem(s) in ${manifest.page}`);
}
const described = manifest.pictures.filter((p) => p.description).length;
console.log(`check-album: ${manifest.page} fine from file:// and http://: ${manifest.pictures.length} pictures and their `
    + `thumbnails loaded, every picture drawn unsquashed (${imagesChecked} checks), links reach anchors and files, title and ${described} `
    + 'descriptions read right in UTF-8');
