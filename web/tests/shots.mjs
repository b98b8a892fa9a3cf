// Screenshots of the page for looking at: the default page at device scale 1 and 2, dark mode, a
// phone (390 x 844), the send question and the waiting state. Usage:
//   TORVEX_WEB_DIR=build/web node shots.mjs [OUT_DIR]   (default /tmp/web-shots)

import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { serve, launch, openPage } from './lib.mjs';

const out = process.argv[2] || '/tmp/web-shots';
mkdirSync(out, { recursive: true });
const server = await serve(process.env.TORVEX_WEB_DIR);
const browser = await launch();
const desk = { width: 820, height: 1100, deviceScaleFactor: 1 };
const choosePort = async (page) => {
    await page.click('#port');
    await page.waitForFunction(() => document.querySelectorAll('#port option').length > 1);
    await page.select('#port', await page.$eval('#port', (s) => s.options[1].value));
};
const shots = [
    ['default-scale1', { viewport: desk }],
    ['default-scale2', { viewport: { ...desk, deviceScaleFactor: 2 } }],
    ['dark', { viewport: desk, dark: true }],
    ['phone-390x844', { viewport: { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true } }, null, false],
    ['send-question', { viewport: desk, midi: { ports: ['Torvex MIDI 5 Port'] } }, async (page) => {
        await choosePort(page);
        await page.click('#send');
        await page.waitForSelector('#question[open]');
    }],
    ['waiting', { viewport: desk, midi: { ports: ['Torvex MIDI 5 Port'] }, fakeClock: true }, async (page) => {
        await choosePort(page);
        await page.click('#send');
        await page.click('#question [data-answer="yes"]');
        await page.evaluate(() => window.__test.clock.advance(1000));
    }],
];
try {
    for (const [name, options, prepare, fullPage = true] of shots) {
        const page = await openPage(browser, server.url, options);
        if (prepare) await prepare(page);
        const file = path.join(out, `${name}.png`);
        await page.screenshot({ path: file, fullPage });
        console.log(file);
        await page.close();
    }
} finally {
    await browser.close();
    await server.close();
}
