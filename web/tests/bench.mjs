// The page's figures: the bytes of its files raw and gzipped, load to interactive (median of 20
// fresh loads from a local server), a program switch through the page's program selector (median),
// and the JS heap. Run by scripts/bench-web.sh; prints, asserts nothing.

import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { serve, launch } from './lib.mjs';

const webDir = process.env.TORVEX_WEB_DIR;
const loads = Number(process.env.TORVEX_WEB_LOADS || 20);
const median = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;

function files(dir) {
    return readdirSync(dir).flatMap((name) => {
        const p = path.join(dir, name);
        return statSync(p).isDirectory() ? files(p) : [p];
    });
}

const kinds = { '.wasm': 'wasm', '.mjs': 'JS', '.js': 'JS', '.html': 'HTML', '.css': 'CSS' };
const sizes = {};
for (const f of files(webDir)) {
    if (path.basename(f) === 'user-guide.html') continue; // the manual, not the page
    const kind = kinds[path.extname(f)];
    if (!kind) continue;
    const raw = readFileSync(f);
    sizes[kind] ??= { raw: 0, gzip: 0, files: 0 };
    sizes[kind].raw += raw.length;
    sizes[kind].gzip += gzipSync(raw, { level: 9 }).length;
    sizes[kind].files += 1;
}
console.log('Page files (the user guide left out):');
let total = { raw: 0, gzip: 0 };
for (const kind of ['wasm', 'JS', 'HTML', 'CSS']) {
    const s = sizes[kind] || { raw: 0, gzip: 0, files: 0 };
    total.raw += s.raw;
    total.gzip += s.gzip;
    console.log(`  ${kind.padEnd(5)} ${String(s.files).padStart(2)} file(s)  raw ${kb(s.raw).padStart(9)}  gzipped ${kb(s.gzip).padStart(9)}`);
}
console.log(`  total             raw ${kb(total.raw).padStart(9)}  gzipped ${kb(total.gzip).padStart(9)}  (aim: under 300 KB gzipped)`);

const server = await serve(webDir);
const browser = await launch();
try {
    const times = [];
    for (let i = 0; i < loads; ++i) {
        // A fresh context each time: nothing cached from the load before.
        const context = await browser.createBrowserContext();
        const page = await context.newPage();
        await page.goto(server.url, { waitUntil: 'load' });
        await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
        times.push(await page.evaluate(() => performance.getEntriesByName('torvex-interactive')[0].startTime));
        await context.close();
    }
    console.log(`Load to interactive (navigation start to the editor drawn), median of ${loads}: ${median(times).toFixed(1)} ms` +
        `  (min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)}; aim: under 300 ms)`);

    const page = await browser.newPage();
    await page.goto(server.url, { waitUntil: 'load' });
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    const before = await page.metrics();
    // A program switch as the user makes it: the program selector's value and its change event,
    // the core's choice and the page drawn again. Timed in batches (the browser's clock is coarse).
    const perSwitch = await page.evaluate(() => {
        const select = document.getElementById('program');
        const values = [...select.options].filter((o) => !o.hidden).map((o) => o.value);
        const batches = [];
        let k = 0;
        for (let b = 0; b < 30; ++b) {
            const t0 = performance.now();
            for (let i = 0; i < 50; ++i) {
                select.value = values[k++ % values.length];
                select.dispatchEvent(new Event('change'));
            }
            batches.push((performance.now() - t0) / 50);
        }
        return batches;
    });
    console.log(`Program switch through the page, median of 30 batches of 50: ${median(perSwitch).toFixed(3)} ms (aim: under 2 ms)`);
    const after = await page.metrics();
    console.log(`JS heap: ${kb(before.JSHeapUsedSize)} used of ${kb(before.JSHeapTotalSize)} after load, ` +
        `${kb(after.JSHeapUsedSize)} used after 1500 switches`);
    const wasmMemory = await page.evaluate(() => window.torvexPage.core.HEAP8?.buffer.byteLength ?? 0);
    if (wasmMemory) console.log(`WebAssembly memory: ${kb(wasmMemory)}`);
} finally {
    await browser.close();
    await server.close();
}
