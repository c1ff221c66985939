// Lighthouse's four scores (performance, accessibility, best practices, SEO) of pages served
// over HTTP from their folders, as a phone (Lighthouse's default) and as a desktop, each the
// median of RUNS runs:
//
//   node scores.mjs RUNS NAME=PAGE [NAME=PAGE ...]
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { default: lighthouse } = await import('lighthouse');
const { default: desktopConfig } = await import('lighthouse/core/config/desktop-config.js');
const chromeLauncher = await import('chrome-launcher');
const { serveFolder } = await import(path.join(here, '../../tests/browser/serve.mjs'));

const runs = Number(process.argv[2]);
const pages = process.argv.slice(3).map((arg) => arg.split('='));
const categories = ['performance', 'accessibility', 'best-practices', 'seo'];
const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];

const flags = ['--headless=new', '--disable-gpu'];
if (process.getuid?.() === 0)
    flags.push('--no-sandbox');
for (const [name, page] of pages) {
    const server = await serveFolder(path.dirname(path.resolve(page)));
    const url = server.base + encodeURIComponent(path.basename(page));
    for (const [form, config] of [['mobile', undefined], ['desktop', desktopConfig]]) {
        const scores = categories.map(() => []);
        for (let run = 0; run < runs; run++) {
            const chrome = await chromeLauncher.launch({ chromePath: '/usr/bin/chromium', chromeFlags: flags });
            try {
                const result = await lighthouse(url, { port: chrome.port, output: 'json', logLevel: 'error',
                    onlyCategories: categories }, config);
                categories.forEach((c, i) => scores[i].push(Math.round(result.lhr.categories[c].score * 100)));
            } finally {
                await chrome.kill();
            }
        }
        console.log(`${name} ${form}: ${scores.map(median).join('/')}`
            + ` (performance, accessibility, best practices, SEO; median of ${runs})`);
    }
    server.close();
}
