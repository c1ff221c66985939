// Makes a folder of clips with ffmpeg (an H.264/AAC MP4 with a place, the same turned by its
// display matrix, a 10-bit HLG HEVC QuickTime file with a place, a picture beside them),
// runs pictavo-album --web-copies --videos on it and checks the copies: no place in any
// (ffprobe), each an H.264 / AAC MP4 (High where it was encoded); then opens the page in
// Chromium and plays each video: its time must move, its poster must load, and the page must
// raise no error. Last, SIGINT to an album while ffmpeg encodes must end ffmpeg with it and
// leave no copy behind.
//
//   node check-videos.mjs PICTAVO_ALBUM

import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

function fail(message) {
    console.error(`check-videos: ${message}`);
    process.exit(1);
}

if (process.argv.length !== 3)
    fail('usage: node check-videos.mjs PICTAVO_ALBUM');
const album = process.argv[2];
if (!existsSync(path.join(here, 'node_modules', 'playwright-core')))
    fail('tests/browser/node_modules is missing: run scripts/install-deps');
const { chromium } = await import('playwright-core');
const { chromiumArgs, findOnPath } = await import('./serve.mjs');
for (const program of ['chromium', 'ffmpeg', 'ffprobe'])
    if (!findOnPath(program))
        fail(`${program} is not on PATH: run scripts/install-deps`);

// 1. The clips and the album.
const work = mkdtempSync(path.join(tmpdir(), 'pictavo-videos-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const folder = path.join(work, 'clips');
mkdirSync(folder);
const place = '+48.8577+002.2950/';
const ffmpeg = (...args) => execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', ...args], { stdio: 'inherit' });
const pattern = (size, seconds) => ['-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=30:duration=${seconds}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`];
ffmpeg(...pattern('640x360', 3), '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac',
    '-metadata', `location=${place}`, path.join(folder, 'VID_20240501_120007.mp4'));
ffmpeg('-i', path.join(folder, 'VID_20240501_120007.mp4'), '-c', 'copy', '-map_metadata', '0',
    '-metadata:s:v:0', 'rotate=90', path.join(folder, 'VID_turned.mp4'));
ffmpeg(...pattern('640x360', 3), '-vf',
    'zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=arib-std-b67:p=bt2020:m=bt2020nc:r=tv,format=yuv420p10le',
    '-c:v', 'libx265', '-preset', 'ultrafast', '-x265-params', 'log-level=error', '-pix_fmt', 'yuv420p10le',
    '-color_trc', 'arib-std-b67', '-color_primaries', 'bt2020', '-colorspace', 'bt2020nc', '-tag:v', 'hvc1',
    '-c:a', 'aac', '-metadata', `location=${place}`, path.join(folder, 'IMG_0412.MOV'));
ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=800x600', '-frames:v', '1', path.join(folder, 'beach.jpg'));
const clips = ['IMG_0412.MOV', 'VID_20240501_120007.mp4', 'VID_turned.mp4'];

try {
    execFileSync(album, ['--title', 'Clips', '--headings', '--web-copies', '--videos', folder],
        { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
} catch (e) {
    fail(`pictavo-album failed (exit ${e.status}): ${e.stderr}`);
}

const problems = [];
const check = (ok, message) => {
    if (!ok)
        problems.push(message);
};
const probe = (file, entries, ...more) => execFileSync('ffprobe',
    ['-v', 'error', ...more, '-show_entries', entries, '-of', 'default=nw=1', file], { encoding: 'utf8' });

// 2. The copies: no place, no tags of the original's, H.264 High and AAC.
const web = path.join(folder, 'web');
for (const clip of clips) {
    const copy = path.join(web, `${clip}.mp4`);
    if (!existsSync(copy)) {
        problems.push(`${clip}: no playable copy`);
        continue;
    }
    const tags = probe(copy, 'format_tags:stream_tags');
    check(!/location|creation_time|com\.apple/.test(tags), `${clip}: the copy carries ${JSON.stringify(tags)}`);
    // A copy of an MP4's own streams keeps their profile; an encoded one is High.
    const video = probe(copy, 'stream=codec_name,profile', '-select_streams', 'v');
    const wanted = clip.endsWith('.MOV') ? 'codec_name=h264\nprofile=High\n' : 'codec_name=h264\n';
    check(video.startsWith(wanted), `${clip}: the copy's video is ${JSON.stringify(video)}`);
    check(probe(copy, 'stream=codec_name', '-select_streams', 'a') === 'codec_name=aac\n',
        `${clip}: the copy's sound is not AAC`);
}
for (const file of readdirSync(web).filter((name) => name.endsWith('.jpg'))) {
    const tags = probe(path.join(web, file), 'format_tags:stream_tags');
    check(!/GPS|location/i.test(tags), `${file}: the poster carries ${JSON.stringify(tags)}`);
}

// 3. The page in Chromium: every poster loads, every video plays.
const browser = await chromium.launch({ executablePath: findOnPath('chromium'), headless: true, args: chromiumArgs });
const page = await browser.newPage();
const errors = [];
page.on('pageerror', (error) => errors.push(error.message));
await page.goto(pathToFileURL(path.join(folder, 'album.html')).href);
const videos = await page.$$eval('video', (all) => all.map((v) => ({
    id: v.closest('figure').id, poster: v.getAttribute('poster'), source: v.querySelector('source')?.getAttribute('src'),
})));
check(videos.length === clips.length, `the page holds ${videos.length} videos, not ${clips.length}`);
for (const video of videos) {
    const loaded = await page.evaluate((src) => new Promise((resolve) => {
        const poster = new Image();
        poster.onload = () => resolve(poster.naturalWidth > 0);
        poster.onerror = () => resolve(false);
        poster.src = src;
    }), video.poster);
    check(loaded, `${video.id}: the poster ${video.poster} does not load`);
    const played = await page.evaluate((id) => new Promise((resolve) => {
        const element = document.getElementById(id).querySelector('video');
        const timer = setTimeout(() => resolve(`its time stayed at ${element.currentTime}`), 15000);
        element.muted = true;
        element.ontimeupdate = () => {
            if (element.currentTime > 0.3) {
                clearTimeout(timer);
                element.pause();
                resolve('');
            }
        };
        element.onerror = () => resolve(`error ${element.error && element.error.code}`);
        element.play().catch((e) => resolve(`play() refused: ${e.message}`));
    }), video.id);
    check(played === '', `${video.id} (${video.source}) does not play: ${played}`);
}
const marks = await page.$$eval('.thumbs .play img', (all) => all.map((img) => img.complete && img.naturalWidth > 0));
check(marks.length === clips.length && marks.every(Boolean), `the thumbnails' posters: ${JSON.stringify(marks)}`);
check(errors.length === 0, `the page raised ${JSON.stringify(errors)}`);
await browser.close();

// 4. An interrupted album: SIGINT while ffmpeg makes a copy kills it at once, the album
// ends as the signal ends it, and nothing of the copy is left.
const big = path.join(work, 'big');
mkdirSync(big);
ffmpeg(...pattern('2560x1440', 30), '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv422p', '-c:a', 'aac',
    path.join(big, 'VID_big.mp4'));
const running = spawn(album, ['--title', 'Big', '--web-copies', '--videos', big], { stdio: 'ignore' });
const ended = new Promise((resolve) => running.on('exit', (code, signal) => resolve({ code, signal })));
const childrenOf = (pid) => readdirSync(`/proc/${pid}/task`).flatMap((task) =>
    readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(' ').filter(Boolean).map(Number));
const nameOf = (pid) => { try { return readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return ''; } };
const stateOf = (pid) => { try { return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1][0]; } catch { return 'gone'; } };
let encoders = [];
for (const start = Date.now(); !encoders.length && Date.now() - start < 20000;) {
    await new Promise((resolve) => setTimeout(resolve, 20));
    try {
        encoders = childrenOf(running.pid).filter((pid) => nameOf(pid) === 'ffmpeg');
    } catch {
        break;
    }
}
check(encoders.length > 0, 'the interrupted album ran no ffmpeg');
running.kill('SIGINT');
const end = await ended;
check(end.signal === 'SIGINT', `the interrupted album ended with ${JSON.stringify(end)}`);
for (const pid of encoders) {
    let state = stateOf(pid);
    for (const start = Date.now(); state !== 'gone' && state !== 'Z' && Date.now() - start < 2000; state = stateOf(pid))
        await new Promise((resolve) => setTimeout(resolve, 20));
    check(state === 'gone' || state === 'Z', `ffmpeg ${pid} still runs after the interrupt (${state})`);
}
const left = existsSync(path.join(big, 'web')) ? readdirSync(path.join(big, 'web')) : [];
check(!left.some((name) => name.endsWith('.mp4') || name.startsWith('.pictavo-temp')),
    `the interrupted album left ${JSON.stringify(left)}`);

if (problems.length)
    fail(problems.join('\n'));
console.log(`check-videos: ${videos.length} copies play in Chromium, none carries a place; an interrupt ends ffmpeg`);
