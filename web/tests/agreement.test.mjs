// The desktop and the page agree: seeded random editing sessions, made and run by the desktop's
// editor core (torvex_web_reference), are replayed through the page's own controls (selects,
// keys, buttons and the program menu); the dumps must be byte-identical at every checkpoint.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { openPage, pageDump, hex, withServedPage } from './lib.mjs';

const reference = process.env.TORVEX_WEB_REFERENCE;
const seeds = (process.env.TORVEX_WEB_SEEDS || '1,2,3').split(',').map(Number);
const actionsPerSession = Number(process.env.TORVEX_WEB_ACTIONS || 300);
let server;
let browser;
withServedPage((s, b) => {
    server = s;
    browser = b;
});

async function ctrl(page, key) {
    await page.keyboard.down('Control');
    await page.keyboard.press(key);
    await page.keyboard.up('Control');
}

// One action through the page's controls; keyboard and pointer take turns where both exist.
async function replay(page, action, index) {
    const byKey = index % 2 === 0;
    switch (action.do) {
        case 'pick': {
            const usable = await page.$eval(
                `#${action.control}`,
                (s, id) => !s.disabled && [...s.options].some((o) => o.value === String(id) && !o.hidden),
                action.id,
            );
            assert.ok(usable, `action ${index}: the page offers ${action.id} in ${action.control}`);
            await page.select(`#${action.control}`, String(action.id));
            break;
        }
        case 'program':
            await page.focus('#program');
            await ctrl(page, action.step < 0 ? 'PageUp' : 'PageDown');
            break;
        case 'undo':
            if (byKey) await ctrl(page, 'z');
            else await page.$eval('#undo', (b) => b.click());
            break;
        case 'redo':
            if (byKey) await ctrl(page, 'y');
            else await page.$eval('#redo', (b) => b.click());
            break;
        case 'menu':
            await page.click('#programMenuButton');
            await page.click(`#programMenu [data-item="${action.item}"]`);
            break;
        default:
            throw new Error(`unknown action ${JSON.stringify(action)}`);
    }
}

for (const seed of seeds) {
    test(`seed ${seed}: ${actionsPerSession} actions give the desktop's dumps`, async () => {
        const session = JSON.parse(
            execFileSync(reference, ['session', String(seed), String(actionsPerSession), '25'], { encoding: 'utf8' }),
        );
        assert.equal(session.actions.length, actionsPerSession);
        const page = await openPage(browser, server.url, {});
        const checkpoints = new Map(session.dumps.map((d) => [d.after, d.dump]));
        for (let i = 0; i < session.actions.length; ++i) {
            await replay(page, session.actions[i], i);
            const want = checkpoints.get(i + 1);
            if (want !== undefined) {
                const got = hex(await pageDump(page));
                assert.equal(got, want, `seed ${seed}: the dumps differ after action ${i + 1} (${JSON.stringify(session.actions[i])})`);
            }
        }
        assert.deepEqual(page.errors, []);
        await page.close();
    });
}
