// Lighthouse's four scores (performance, accessibility, best practices, SEO) of pages served
// over HTTP from their folders, each run's, as a phone (Lighthouse's mobile settings and
// throttling on a 390 x 844 screen at 3x) and as a desktop (its desktop settings), in
// Chromium from the PATH, headless; then the audits that cost each page points in its lowest
// run, and the page's html-validate errors (its standard preset) and axe-core's rules
// violated, with the browser test's copies of them:
//
//   node scores.mjs RUNS NAME=PAGE [NAME=PAGE ...]
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { default: lighthouse } = await import('lighthouse');
const { default: desktopConfig } = await import('lighthouse/core/config/desktop-config.js');
const chromeLauncher = await import('chrome-launcher');
const tests = path.join(here, '../../tests/browser');
const { findOnPath, serveFolder } = await import(path.join(tests, 'serve.mjs'));
const testModule = createRequire(path.join(tests, 'package.json'));
const { chromium } = testModule('playwright-core');
const { HtmlValidate } = testModule('html-validate');
const axePath = testModule.resolve('axe-core/axe.min.js');

const runs = Number(process.argv[2]);
const pages = process.argv.slice(3).map((arg) => [arg.slice(0, arg.indexOf('=')), arg.slice(arg.indexOf('=') + 1)]);
const categories = ['performance', 'accessibility', 'best-practices', 'seo'];
const chromePath = findOnPath('chromium');
if (!chromePath) {
    console.error('scores.mjs: chromium is not on PATH');
    process.exit(2);
}
const phoneConfig = {
    extends: 'lighthouse:default',
    settings: { formFactor: 'mobile', screenEmulation: { mobile: true, width: 390, height: 844, deviceScaleFactor: 3, disabled: false } },
};

// The audits of the report's categories that did not score full marks, with their scores.
function pointsLost(lhr) {
    const lost = new Map();
    for (const c of categories)
        for (const ref of lhr.categories[c].auditRefs) {
            const score = lhr.audits[ref.id].score;
            if (ref.weight > 0 && score !== null && score < 1)
                lost.set(ref.id, `${ref.id} ${score}${lhr.audits[ref.id].displayValue ? ` (${lhr.audits[ref.id].displayValue})` : ''}`);
        }
    return [...lost.values()];
}

// html-validate's errors in the page's file, and the rules axe-core finds broken (with
// their nodes) in the page as loaded.
async function validity(page, url) {
    const report = new HtmlValidate({ extends: ['html-validate:standard'] }).validateStringSync(readFileSync(page, 'utf8'));
    const errors = report.results.reduce((sum, r) => sum + r.messages.length, 0);
    const browser = await chromium.launch({ executablePath: chromePath, headless: true });
    try {
        const tab = await browser.newPage();
        await tab.goto(url, { waitUntil: 'load' });
        await tab.addScriptTag({ path: axePath });
        const violations = await tab.evaluate(() => window.axe.run(document)).then((r) => r.violations);
        const nodes = violations.reduce((sum, v) => sum + v.nodes.length, 0);
        return `html-validate ${errors} errors, axe ${violations.length} rules violated (${nodes} nodes)`
            + (violations.length ? `: ${violations.map((v) => v.id).join(', ')}` : '');
    } finally {
        await browser.close();
    }
}

const flags = ['--headless=new', '--disable-gpu'];
if (process.getuid?.() === 0)
    flags.push('--no-sandbox');
for (const [name, page] of pages) {
    const server = await serveFolder(path.dirname(path.resolve(page)));
    const url = server.base + encodeURIComponent(path.basename(page));
    for (const [form, config] of [['phone', phoneConfig], ['desktop', desktopConfig]]) {
        const results = [];
        for (let run = 0; run < runs; run++) {
            const chrome = await chromeLauncher.launch({ chromePath, chromeFlags: flags });
            try {
                const result = await lighthouse(url, { port: chrome.port, output: 'json', logLevel: 'error',
                    onlyCategories: categories }, config);
                results.push({ scores: categories.map((c) => Math.round(result.lhr.categories[c].score * 100)),
                    lost: pointsLost(result.lhr) });
            } finally {
                await chrome.kill();
            }
        }
        const lowest = results.reduce((a, b) => (b.scores.reduce((x, y) => x + y) < a.scores.reduce((x, y) => x + y) ? b : a));
        console.log(`${name} ${form}: ${results.map((r) => r.scores.join('/')).join(', ')}`
            + ` (performance/accessibility/best practices/SEO, ${runs} runs)`);
        if (lowest.lost.length)
            console.log(`    points lost in the lowest run: ${lowest.lost.join('; ')}`);
    }
    console.log(`${name}: ${await validity(page, url)}`);
    server.close();
}
