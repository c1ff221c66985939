// Videos and Live Photos in the picture viewer of the page of web-sized copies, in Chromium:
// on a folder of two photos, two clips and a Live Photo pair (all made here by ffmpeg), a
// video shows its poster first with the browser's controls, Space plays and pauses it,
// Right moves on and stops it, no clip is fetched before it is shown and played, the zoom
// and the swipe leave the video's controls alone, closing stops it; a Live Photo plays while
// it is held and from its Live button, muted, and shows the photo again after. The page
// stays valid and accessible with a video open. Then the same folder with the option off:
// the page carries its template's style and scripts, byte for byte, and nothing of the
// video part.
//
//   node check-video-viewer.mjs PICTAVO_ALBUM

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

function fail(message) {
    console.error(`check-video-viewer: ${message}`);
    process.exit(1);
}

if (process.argv.length !== 3)
    fail('usage: node check-video-viewer.mjs PICTAVO_ALBUM');
const album = process.argv[2];
const { cancelledByPage, chromiumArgs, findOnPath, pageTools, serveFolder } = await import('./serve.mjs');
const { chromium, HtmlValidate, axePath, chromiumPath } = await pageTools(fail);
if (!findOnPath('ffmpeg') || !findOnPath('ffprobe')) {
    console.log('check-video-viewer: ffmpeg is not installed: skipped');
    process.exit(77);
}

const work = mkdtempSync(path.join(tmpdir(), 'pictavo-video-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const folder = path.join(work, 'pictures');
mkdirSync(folder);

const ffmpeg = (...args) => execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', ...args], { stdio: 'inherit' });
const photo = (name, pattern) => ffmpeg('-f', 'lavfi', '-i', `${pattern}=size=640x480`, '-frames:v', '1', path.join(folder, name));
// A clip of 160 x 120 in H.264 and AAC, which Debian's Chromium plays, long enough to be
// still playing when a step stops it.
const clip = (name, seconds) => ffmpeg('-f', 'lavfi', '-i', `testsrc=size=160x120:rate=25:duration=${seconds}`,
    '-f', 'lavfi', '-i', `sine=duration=${seconds}`, '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-preset', 'ultrafast',
    '-c:a', 'aac', '-shortest', path.join(folder, name));
// In the order of the listing: a1.jpg, b-clip.mp4, c-clip.mp4, d2.jpg, IMG_0412.JPG (and its
// clip, which the listing joins to it: a Live Photo).
photo('a1.jpg', 'testsrc2');
clip('b-clip.mp4', 3);
clip('c-clip.mp4', 3);
photo('d2.jpg', 'smptebars');
photo('IMG_0412.JPG', 'rgbtestsrc');
clip('IMG_0412.MOV', 2);

function makeAlbum(...options) {
    try {
        execFileSync(album, ['--title', 'Videos', '--index', 'album', '--headings', '--web-copies', ...options, folder],
            { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, LANG: 'C.UTF-8' } });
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

const server = await serveFolder(folder);
const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs });

async function openPage() {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    page.failed = [];
    page.requested = [];
    page.on('requestfailed', (r) => cancelledByPage(r) || page.failed.push(`${r.url()} (${r.failure()?.errorText})`));
    page.on('request', (r) => page.requested.push(decodeURIComponent(new URL(r.url()).pathname.slice(1))));
    page.on('pageerror', (e) => page.failed.push(`script error: ${e.message}`));
    await page.goto(server.base + 'album.html', { waitUntil: 'load' });
    return page;
}

// Resolves to whether fn(arg) in the page comes true within 5 seconds.
async function until(page, fn, arg) {
    for (const end = Date.now() + 5000; Date.now() < end; await page.waitForTimeout(16))
        if (await page.evaluate(fn, arg))
            return true;
    return false;
}

// The viewer's video, or the shown photo's Live clip: its state.
const clipState = (page, selector = '#viewer-video') => page.evaluate((selector) => {
    const v = document.querySelector(selector);
    return v && { time: v.currentTime, paused: v.paused, poster: v.getAttribute('poster'), hidden: v.hidden, muted: v.muted,
        sources: [...v.querySelectorAll('source')].map((s) => s.getAttribute('src')).concat(v.getAttribute('src') ?? []) };
}, selector);
const moving = (page, selector = '#viewer-video') =>
    until(page, (selector) => document.querySelector(selector)?.currentTime > 0.2, selector);
async function axeViolations(page) {
    if (!(await page.evaluate(() => !!window.axe)))
        await page.addScriptTag({ path: axePath });
    return page.evaluate(async () => (await window.axe.run(document)).violations.map((v) => `${v.id} (${v.nodes[0]?.target})`));
}
const clips = (page) => page.requested.filter((url) => /\.(mp4|mov)$/i.test(url));

try {
    makeAlbum('--videos');
    const page = await openPage();
    const figures = await page.evaluate(() => [...document.querySelectorAll('main figure[id]')].map((f) => ({
        id: f.id, name: f.querySelector('h2')?.textContent, live: f.dataset.live ?? null,
        poster: f.querySelector('video')?.getAttribute('poster') ?? null,
        sources: [...f.querySelectorAll('video source')].map((s) => s.getAttribute('src')) })));
    const named = (name) => figures.find((f) => f.name === name);
    const [b, c, after, live] = [named('b-clip.mp4'), named('c-clip.mp4'), named('d2.jpg'), named('img_0412.jpg')];
    if (!b?.poster || !c?.poster || !after || !live?.live)
        throw new Error(`the page lacks the videos or the Live Photo: ${JSON.stringify(figures)}`);
    check(!named('img_0412.mov'), 'the Live Photo\'s clip has a figure of its own');
    check(clips(page).length === 0, `the page fetched clips at its load: ${clips(page).join(', ')}`);

    // 1. A video: its poster first, with the browser's controls; nothing of the clip or of
    // its neighbour's fetched.
    await page.click(`.thumbs a[href="#${b.id}"]`);
    await page.waitForTimeout(500);
    const shown = await clipState(page);
    check(shown?.poster === b.poster && shown.paused && shown.sources.join() === b.sources.join(),
        `video: the viewer shows ${JSON.stringify(shown)} for ${JSON.stringify(b)}`);
    check(await page.evaluate(() => document.getElementById('viewer-video').controls
        && getComputedStyle(document.getElementById('viewer-image')).display === 'none'), 'video: no controls, or the picture still shown');
    check(clips(page).length === 0, `video: clips fetched before one is played: ${clips(page).join(', ')}`);
    check(page.requested.includes(c.poster), 'video: the next video\'s poster was not fetched while this one is shown');
    const violations = await axeViolations(page);
    check(violations.length === 0, `video: axe: ${violations.join('; ')}`);
    const errors = new HtmlValidate({ extends: ['html-validate:standard'] }).validateStringSync(readFileSync(path.join(folder, 'album.html'), 'utf8'))
        .results.flatMap((r) => r.messages.map((m) => `${m.line}:${m.column} ${m.ruleId}: ${m.message}`));
    check(errors.length === 0, `html-validate: ${errors.slice(0, 5).join('; ')}`);

    // 2. Space plays and pauses, with the focus on the Close button (which Space would press).
    check(await page.evaluate(() => document.activeElement.id) === 'viewer-close', 'video: the focus is not on Close');
    await page.keyboard.press(' ');
    check(await moving(page), `video: Space did not play it: ${JSON.stringify(await clipState(page))}`);
    await page.keyboard.press(' ');
    const pausedAt = (await clipState(page))?.time;
    await page.waitForTimeout(300);
    const paused = await clipState(page);
    check(paused?.paused && paused.time === pausedAt, `video: Space did not pause it: ${JSON.stringify(paused)}`);
    check(await page.evaluate(() => document.getElementById('viewer').open), 'video: Space closed the viewer');

    // 3. Right moves on and stops the clip; the next clip is fetched only once it is played.
    await page.keyboard.press(' ');
    check(await moving(page), 'video: Space did not play it again');
    await page.evaluate(() => (window.leftClip = document.getElementById('viewer-video')));
    await page.keyboard.press('ArrowRight');
    await page.waitForTimeout(100);
    check(await page.evaluate(() => window.leftClip.paused && !window.leftClip.ended), 'video: Right did not stop the clip');
    check((await clipState(page))?.poster === c.poster, 'video: Right did not show the next video');
    check(!clips(page).some((url) => c.sources.includes(url)), 'video: the next clip was fetched before it was played');
    await page.keyboard.press(' ');
    check(await moving(page), 'video: the next video did not play');
    check(clips(page).some((url) => c.sources.includes(url)), 'video: the next clip was played without a request of it');

    // 4. Over a video the stage's zoom does not start (a double click would zoom the hidden
    // picture, and Escape would take that back instead of closing); a swipe above the
    // controls moves on.
    await page.keyboard.press(' ');
    const box = await page.locator('#viewer-video').boundingBox();
    await page.mouse.dblclick(box.x - 60, box.y + box.height / 2);
    check(await page.evaluate(() => /scale\(1\)$/.test(document.getElementById('viewer-image').style.transform)),
        'video: a double click beside it zoomed the picture behind it');
    await page.mouse.move(box.x + box.width * 0.8, box.y + box.height / 3);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.2, box.y + box.height / 3, { steps: 5 });
    await page.mouse.up();
    check(await until(page, (id) => location.hash === '#' + id, after.id), 'video: a swipe over the video did not move on');

    // 5. A Live Photo, the neighbour of the photo shown now: its clip not fetched until the
    // photo is shown; its button, the clip while the photo is held, back to the photo when
    // let go.
    check(!clips(page).includes(live.live), 'live: the clip was fetched before its photo was shown');
    await page.keyboard.press('ArrowRight');
    check(await until(page, (id) => location.hash === '#' + id, live.id), 'live: Right did not show the Live Photo');
    const button = page.getByRole('button', { name: 'Live' });
    check(await button.isVisible(), 'live: no Live button');
    const liveViolations = await axeViolations(page);
    check(liveViolations.length === 0, `live: axe: ${liveViolations.join('; ')}`);
    const photoBox = await page.locator('#viewer-image').boundingBox();
    await page.mouse.move(photoBox.x + photoBox.width / 2, photoBox.y + photoBox.height / 2);
    await page.mouse.down();
    check(await moving(page, '.viewer-live'), 'live: holding the photo did not play its clip');
    const held = await clipState(page, '.viewer-live');
    check(held && !held.hidden && held.muted && held.sources.includes(live.live), `live: held, the clip is ${JSON.stringify(held)}`);
    await page.mouse.up();
    const released = await clipState(page, '.viewer-live');
    check(released?.paused && released.hidden, `live: let go, the clip is ${JSON.stringify(released)}`);
    // From the button by the keyboard, from the start, to its end.
    await button.focus();
    await page.keyboard.press('Enter');
    check(await until(page, () => { const v = document.querySelector('.viewer-live'); return !v.hidden && !v.paused && v.currentTime < 1; }),
        'live: the button did not play the clip from the start');
    check(await page.evaluate(() => document.getElementById('viewer-live').ariaPressed) === 'true', 'live: the button is not pressed while it plays');
    check(await until(page, () => { const v = document.querySelector('.viewer-live'); return v.ended && v.hidden; }),
        'live: at its end the clip did not give way to the photo');

    // 6. Closing stops the clip.
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press(' ');
    check(await moving(page), 'video: it did not play before closing');
    await page.evaluate(() => (window.leftClip = document.getElementById('viewer-video')));
    await page.keyboard.press('Escape');
    // Asked at once: waited for, the clip would end on its own.
    await page.waitForTimeout(100);
    check(await page.evaluate(() => !document.getElementById('viewer').open && window.leftClip.paused
        && !window.leftClip.ended && [...document.querySelectorAll('video')].every((v) => v.paused)), 'video: closing did not stop the clip');
    check(page.failed.length === 0, `failed requests: ${page.failed.join(', ')}`);
    await page.context().close();

    // 7. The option off: the page of pictures carries the style and the scripts of its
    // template as they are, the viewer's script that of viewer.js, and nothing of the video
    // part.
    makeAlbum('--no-videos');
    const blocks = (file) => [...readFileSync(path.join(folder, file), 'utf8').matchAll(/<(style|script)[^>]*>[\s\S]*?<\/\1>/g)]
        .map((m) => m[0]);
    const [pageBlocks, templateBlocks] = [blocks('album.html'), blocks('album.SRC')];
    const compact = (text) => text.split('\n').map((line) => line.replace(/^ +/, '')).filter((line) => line && !line.startsWith('//'));
    const viewerScript = compact(readFileSync(path.join(here, '../../album/page/viewer.js'), 'utf8')).join('\r\n');
    check(pageBlocks.length === 3 && pageBlocks.join() === templateBlocks.join(),
        `without videos the page carries ${pageBlocks.length} style and script blocks, not its template's ${templateBlocks.length}`);
    check(pageBlocks[2] === `<script>\r\n${viewerScript}\r\n</script>`, 'without videos the viewer\'s script is not viewer.js');
    check(!readFileSync(path.join(folder, 'album.html'), 'utf8').includes('viewer-video'), 'without videos the page carries the video part');
} catch (e) {
    problems.push(`stopped: ${e.stack}`);
} finally {
    await browser.close();
    server.close();
}

if (problems.length) {
    for (const p of problems)
        console.error(`check-video-viewer: ${p}`);
    process.exit(1);
}
console.log('check-video-viewer: videos and Live Photos play in the viewer');
