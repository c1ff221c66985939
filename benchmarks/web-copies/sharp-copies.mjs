// The same PNG copies with sharp: each picture of a folder resized (Lanczos-3, its alpha
// kept) to the given sizes and written as PNG into OUT, all pictures at once, as sharp
// queues them on its own threads.
//
//   node sharp-copies.mjs default|best FOLDER OUT WxH...
//
// default: sharp's PNG settings as they come (zlib level 6, no adaptive filtering); best:
// its smallest lossless PNG (level 9, adaptive filtering).
import { mkdir, readdir } from 'node:fs/promises';
import path from 'node:path';
import sharp from 'sharp';

const [settings, folder, out, ...sizes] = process.argv.slice(2);
if (!['default', 'best'].includes(settings) || !out || sizes.length === 0) {
    console.error('usage: node sharp-copies.mjs default|best FOLDER OUT WxH...');
    process.exit(2);
}
const options = settings === 'best' ? { compressionLevel: 9, adaptiveFiltering: true } : {};
const targets = sizes.map((s) => s.split('x').map(Number));
await mkdir(out, { recursive: true });
const names = (await readdir(folder)).filter((n) => n.endsWith('.png')).sort();
await Promise.all(names.map((name) => {
    const input = sharp(path.join(folder, name));
    return Promise.all(targets.map(([width, height]) =>
        input.clone().resize(width, height, { fit: 'fill' }).png(options)
            .toFile(path.join(out, `${name}.${width}x${height}.png`))));
}));
