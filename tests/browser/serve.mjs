// What the browser tests share: Chromium from PATH, and a folder served over HTTP on an
// ephemeral port of 127.0.0.1, pages as "text/html" without a charset, as many servers send
// them; the browser and the page's checkers found.

import { existsSync, statSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export function findOnPath(name) {
    for (const dir of (process.env.PATH ?? '').split(':')) {
        const candidate = path.join(dir || '.', name);
        try {
            if (statSync(candidate).isFile())
                return candidate;
        } catch {
            // not in this folder
        }
    }
    return null;
}

// The pages of the peers the benchmarks score beside ours have their own style sheets,
// scripts, icons and fonts.
const contentTypes = { '.html': 'text/html', '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg', '.bmp': 'image/bmp',
    '.png': 'image/png', '.gif': 'image/gif', '.webp': 'image/webp', '.svg': 'image/svg+xml', '.css': 'text/css',
    '.js': 'text/javascript', '.json': 'application/json', '.woff': 'font/woff', '.woff2': 'font/woff2',
    '.mp4': 'video/mp4', '.mov': 'video/quicktime' };

// Resolves to { base, close() }: base is the folder's URL, ending in "/".
export async function serveFolder(folder) {
    const server = createServer(async (request, response) => {
        let name;
        try {
            name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname).slice(1);
        } catch {
            response.writeHead(400).end();
            return;
        }
        const file = path.resolve(folder, name);
        if (!file.startsWith(folder + path.sep)) {
            response.writeHead(404).end();
            return;
        }
        try {
            const body = await readFile(file);
            const type = contentTypes[path.extname(file).toLowerCase()] ?? 'application/octet-stream';
            response.writeHead(200, { 'Content-Type': type }).end(body);
        } catch {
            response.writeHead(404).end();
        }
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return { base: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// Whether a failed request is one the page cancelled itself: a picture it put off until the
// reader comes near (which a slow machine's browser may have begun before the page's script
// ran), a copy the viewer moved on from. That is no failure of the page; that each picture
// comes when it is needed is checked where it is needed.
export const cancelledByPage = (request) => request.failure()?.errorText === 'net::ERR_ABORTED';

export const chromiumArgs = ['--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];

// The browser and the checkers a test of the page needs, from tests/browser/node_modules and
// PATH; fail(message) is called for what is missing.
export async function pageTools(fail) {
    const here = path.dirname(fileURLToPath(import.meta.url));
    for (const name of ['playwright-core', 'html-validate', 'axe-core'])
        if (!existsSync(path.join(here, 'node_modules', name)))
            fail(`tests/browser/node_modules/${name} is missing: run scripts/install-deps`);
    const { chromium } = await import('playwright-core');
    const { HtmlValidate } = await import('html-validate');
    const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
    const chromiumPath = findOnPath('chromium');
    if (!chromiumPath)
        fail('chromium is not on PATH: run scripts/install-deps');
    return { chromium, HtmlValidate, axePath, chromiumPath };
}
