// axe-core finds no violation on the page: as it starts, with a question open, in dark mode. The
// page reflows without sideways scrolling on a phone and at 200 % zoom, and every control is
// reached by Tab with a visible focus.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { openPage, openTextForm, withServedPage } from './lib.mjs';

const require = createRequire(import.meta.url);
// Evaluated through the DevTools protocol, not added as a <script>: the page's
// Content-Security-Policy refuses inline scripts, as it should.
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
let server;
let browser;
withServedPage((s, b) => {
    server = s;
    browser = b;
});

async function violations(page) {
    await page.evaluate(axeSource);
    const result = await page.evaluate(() =>
        window.axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] } }),
    );
    assert.ok(result.passes.length > 10, 'axe-core checked the page');
    return result.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`);
}

test('no axe-core violation: default page, a question open, dark mode', async () => {
    const cases = [
        ['default page', {}, null],
        ['send question open', { midi: { ports: ['Torvex'] } }, async (page) => {
            await page.click('#port');
            await page.waitForFunction(() => document.querySelectorAll('#port option').length === 2);
            await page.select('#port', await page.$eval('#port', (s) => s.options[1].value));
            await page.click('#send');
            await page.waitForSelector('#question[open]');
        }],
        ['dark mode, text form open', { dark: true }, async (page) => {
            await openTextForm(page);
        }],
    ];
    for (const [what, options, prepare] of cases) {
        const page = await openPage(browser, server.url, options);
        if (prepare) await prepare(page);
        assert.deepEqual(await violations(page), [], what);
        await page.close();
    }
});

test('the page reflows on a phone and at 200 % zoom without sideways scrolling', async () => {
    // 200 % zoom of a 1280-pixel window lays the page out in 640 CSS pixels.
    for (const viewport of [{ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true }, { width: 640, height: 400, deviceScaleFactor: 2 }]) {
        const page = await openPage(browser, server.url, { viewport });
        const widths = await page.evaluate(() => ({ scroll: document.documentElement.scrollWidth, client: document.documentElement.clientWidth }));
        assert.ok(widths.scroll <= widths.client, `${viewport.width} px: ${JSON.stringify(widths)}`);
        await page.close();
    }
});

test('Tab reaches every control in the desktop order, each with a visible focus', async () => {
    const page = await openPage(browser, server.url, {});
    const order = await page.evaluate(() => JSON.parse(window.torvexPage.core.layoutJson()).tabOrder);
    const reached = [];
    for (let i = 0; i < 60; ++i) {
        await page.keyboard.press('Tab');
        const focus = await page.evaluate(() => {
            const e = document.activeElement;
            const style = getComputedStyle(e);
            return { id: e.id, outline: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2, disabled: e.disabled };
        });
        if (!focus.id) continue;
        if (reached.includes(focus.id)) break;
        reached.push(focus.id);
        assert.ok(focus.outline, `${focus.id} shows its focus`);
    }
    // The desktop's controls come in the desktop's order (disabled ones are skipped), the page's
    // own controls in between.
    const desktop = reached.filter((id) => order.includes(id));
    const usable = [];
    for (const id of order) if (id !== 'link' && (await page.$eval(`#${id}`, (e) => !e.disabled))) usable.push(id);
    assert.deepEqual(desktop, usable);
    await page.close();
});
