// The bytes a browser loads on first view of an album page: the page is served over HTTP
// from its folder and opened in Chromium (1280 x 720), and the bodies of the page and of
// every picture loaded before any scrolling are summed.
//
//   node page-weight.mjs PAGE
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { chromium } = await import(path.join(here, '../../tests/browser/node_modules/playwright-core/index.mjs'));
const page = path.resolve(process.argv[2]);
const folder = path.dirname(page);
const server = createServer(async (request, response) => {
    const file = path.resolve(folder, decodeURIComponent(new URL(request.url, 'http://x').pathname).slice(1));
    try {
        if (!file.startsWith(folder + path.sep))
            throw new Error('outside');
        const body = await readFile(file);
        response.writeHead(200).end(body);
    } catch {
        response.writeHead(404).end();
    }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--disable-gpu'] });
try {
    const view = await browser.newPage({ viewport: { width: 1280, height: 720 } });
    await view.goto(`http://127.0.0.1:${server.address().port}/${path.basename(page)}`, { waitUntil: 'load' });
    const bytes = await view.evaluate(() => performance.getEntriesByType('navigation')
        .concat(performance.getEntriesByType('resource')).reduce((sum, e) => sum + e.encodedBodySize, 0));
    console.log(`first view of ${path.basename(page)}: ${(bytes / 1e6).toFixed(2)} MB`);
} finally {
    await browser.close();
    server.close();
}
