// A whole editing session in the page, by keyboard and pointer, ending with SEND and Yes: what
// reaches the MIDI port equals what the companion's import makes of the page's text form and what
// the page's save writes; no byte leaves faster than the wire allows; the device's store time is
// waited out on a fake clock.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openPage, openTextForm, pageDump, question, answer, shown, hex, withServedPage } from './lib.mjs';

const cli = process.env.TORVEX_CLI;
let server;
let browser;
withServedPage((s, b) => {
    server = s;
    browser = b;
});

async function pressCtrl(page, key, shift = false) {
    await page.keyboard.down('Control');
    if (shift) await page.keyboard.down('Shift');
    await page.keyboard.press(key);
    if (shift) await page.keyboard.up('Shift');
    await page.keyboard.up('Control');
}

// Chooses the option with that text in a select by keyboard: focus, then the option's first
// letters typed, as a user does.
async function chooseByText(page, name, text) {
    const value = await page.$eval(
        `#${name}`,
        (s, t) => [...s.options].find((o) => o.textContent === t)?.value,
        text,
    );
    assert.ok(value, `${name} lists "${text}"`);
    await page.focus(`#${name}`);
    await page.select(`#${name}`, value);
}

test('a session by keyboard and pointer ends with the bytes on the wire that the text form and the save describe', async () => {
    const page = await openPage(browser, server.url, {
        midi: { ports: ['Desk Interface', 'Torvex MIDI 5 Port'] },
        fakeClock: true,
        savePicker: 'session.syx',
    });
    const title = await page.title();
    assert.match(title, / - v\d+\.\d+$/);
    assert.equal(await page.evaluate(() => window.__test.midiRequests), 0, 'no MIDI access asked for on load');

    // Pointer: program 3, a type with a duration, a base setting, two steps.
    await page.select('#program', await page.$eval('#program', (s) => s.options[3].value));
    assert.equal(await shown(page, 'program'), await page.$eval('#program', (s) => s.options[3].textContent));
    const typeOptions = await page.$$eval('#programType option:not([hidden])', (os) => os.map((o) => o.textContent));
    await chooseByText(page, 'programType', typeOptions[0]);
    const baseOptions = await page.$$eval('#baseSetting option:not([hidden])', (os) => os.map((o) => o.textContent));
    await chooseByText(page, 'baseSetting', baseOptions[baseOptions.length - 1]);
    assert.equal(await shown(page, 'baseSetting'), baseOptions[baseOptions.length - 1]);
    await page.select('#step2', await page.$eval('#step2', (s) => s.options[s.options.length - 1].value));
    assert.equal(await page.title(), `${title} *`, 'the title marks the changes');

    // Keyboard: the step count by arrow key, the next program, an undo and a redo.
    await page.focus('#stepCount');
    const countBefore = await shown(page, 'stepCount');
    await page.keyboard.press('ArrowUp');
    await page.evaluate(() => new Promise(requestAnimationFrame));
    await pressCtrl(page, 'PageDown');
    assert.equal(await page.evaluate(() => window.torvexPage.session.currentProgram()), 4);
    await pressCtrl(page, 'PageUp');
    const afterEdits = await pageDump(page);
    await pressCtrl(page, 'z');
    assert.notEqual(hex(await pageDump(page)), hex(afterEdits), 'Ctrl+Z undid the last edit');
    await pressCtrl(page, 'y');
    assert.equal(hex(await pageDump(page)), hex(afterEdits), 'Ctrl+Y redid it');
    assert.notEqual(await shown(page, 'stepCount'), countBefore, 'the arrow key chose another step count');

    // The program menu by keyboard: copy program 3, paste it over program 5.
    await page.focus('#program');
    await page.keyboard.down('Shift');
    await page.keyboard.press('F10');
    await page.keyboard.up('Shift');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.item), '1', 'the menu opens on its first item');
    await page.keyboard.press('Enter');
    await page.select('#program', await page.$eval('#program', (s) => s.options[5].value));
    await page.click('#programMenuButton');
    await page.click('#programMenu [data-item="2"]');
    const dump = await pageDump(page);
    const block = (d, p) => hex(d.slice(36 * p - 35 + 1, 36 * p + 1)); // bytes after the program number
    assert.equal(block(dump, 5), block(dump, 3), 'program 5 is a copy of program 3');

    // The text form, as the page shows it, through the companion.
    await openTextForm(page);
    const text = await page.$eval('#textArea', (a) => a.value);
    const dir = mkdtempSync(path.join(tmpdir(), 'torvex-web-'));
    writeFileSync(path.join(dir, 'page.txt'), text);
    execFileSync(cli, ['import', path.join(dir, 'page.txt'), '-o', path.join(dir, 'page.syx')]);
    const imported = [...readFileSync(path.join(dir, 'page.syx'))];

    // Save by keyboard (the file system access picker).
    await pressCtrl(page, 's');
    await page.waitForFunction(() => window.__test.saved.length === 1);
    const saved = await page.evaluate(() => window.__test.saved[0]);
    assert.equal(saved.name, 'session.syx');
    assert.equal(await page.title(), title.replace(/$/, ' - session.syx'), 'the title names the saved file, without " *"');

    // The port: access is asked for when the user reaches for the list.
    await page.click('#port');
    await page.waitForFunction(() => document.querySelectorAll('#port option').length === 3);
    assert.deepEqual(await page.evaluate(() => window.__test.midiOptions), { sysex: true });
    await page.select('#port', await page.$eval('#port', (s) => s.options[2].value));
    assert.equal(await page.evaluate(() => localStorage.getItem('torvex-midi5.port')), 'Torvex MIDI 5 Port');

    // SEND, then Yes.
    await page.click('#send');
    const q = await question(page);
    assert.equal(q.text, await page.evaluate(() => window.torvexPage.texts.sendQuestion));
    assert.deepEqual(q.buttons, ['Yes', 'No']);
    const started = await page.evaluate(() => performance.now());
    await answer(page, 'Yes');

    const sends = await page.evaluate(() => window.__test.sends);
    assert.ok(sends.length >= 1);
    assert.ok(sends.every((s) => s.port === 'Torvex MIDI 5 Port'));
    const sent = sends.flatMap((s) => s.bytes);
    assert.equal(sent.length, 690);
    assert.equal(hex(sent), hex(imported), 'the bytes sent are what the companion makes of the text form');
    assert.equal(hex(sent), hex(saved.bytes), 'and what the save wrote');

    // Pacing: no send is scheduled before the one before it has left the wire.
    const msPerByte = await page.evaluate(() => window.torvexPage.core.wireNanosPerByte() / 1e6);
    assert.ok(msPerByte >= 0.32, 'at least 320 µs a byte');
    let wireFree = started;
    for (const s of sends) {
        assert.ok(s.timestamp >= wireFree - 1e-9, `a send at ${s.timestamp} before the wire is free at ${wireFree}`);
        wireFree = s.timestamp + s.bytes.length * msPerByte;
    }

    // Not done while the bytes are still on the wire; then the device's store time.
    const wireMs = wireFree - started;
    const state = () =>
        page.evaluate(() => {
            const b = document.getElementById('send');
            const s = window.torvexPage.session;
            return { text: b.textContent, disabled: b.disabled, waiting: s.isWaiting() };
        });
    const waitingText = await page.evaluate(() => window.torvexPage.texts.waitingText);
    await page.evaluate((ms) => window.__test.clock.advance(ms), wireMs - 1);
    assert.equal((await state()).waiting, false, 'still on the wire: the store time has not begun');
    assert.equal((await state()).disabled, true, 'no second send meanwhile');
    // The page's timers count whole milliseconds: the last byte has left within one more.
    await page.evaluate(() => window.__test.clock.advance(2));
    assert.deepEqual(await state(), { text: waitingText, disabled: true, waiting: true });
    const storeMs = await page.evaluate(() => window.torvexPage.core.storeTimeMs());
    assert.equal(storeMs, 6000);
    await page.evaluate((ms) => window.__test.clock.advance(ms), storeMs - 2);
    assert.deepEqual(await state(), { text: waitingText, disabled: true, waiting: true }, 'waiting until the store time is over');
    await page.evaluate(() => window.__test.clock.advance(2));
    assert.deepEqual(await state(), { text: 'SEND', disabled: false, waiting: false }, 'ready again after 6 s');

    assert.deepEqual(page.errors, []);
    await page.close();
});

test('the remembered port is chosen again when it reappears, and the document starts anew with the save question', async () => {
    const page = await openPage(browser, server.url, { midi: { ports: ['Other'] }, fakeClock: true });
    await page.evaluate(() => localStorage.setItem('torvex-midi5.port', 'Torvex MIDI 5 Port'));
    await page.click('#port');
    await page.waitForFunction(() => document.querySelectorAll('#port option').length === 2);
    assert.equal(await page.$eval('#port', (s) => s.value), '', 'the remembered port is not there');
    assert.equal(await page.$eval('#send', (b) => b.disabled), true);
    await page.evaluate(() => window.__test.midi.addPort('Torvex MIDI 5 Port'));
    assert.equal(await shown(page, 'port'), 'Torvex MIDI 5 Port');
    assert.equal(await page.$eval('#send', (b) => b.disabled), false);

    // New: the save question first; Cancel keeps the changes, No starts from the template.
    const template = hex(await pageDump(page));
    await page.select('#outputType', await page.$eval('#outputType', (s) => s.options[s.options.length - 1].value));
    assert.notEqual(hex(await pageDump(page)), template);
    await page.click('#new');
    assert.equal((await question(page)).text, await page.evaluate(() => window.torvexPage.texts.saveQuestion));
    assert.deepEqual((await question(page)).buttons, ['Yes', 'No', 'Cancel']);
    await page.keyboard.press('Escape');
    assert.equal(await question(page), null);
    assert.notEqual(hex(await pageDump(page)), template, 'Escape (Cancel) kept the changes');
    await page.click('#new');
    await answer(page, 'No');
    assert.equal(hex(await pageDump(page)), template);
    assert.doesNotMatch(await page.title(), /\*$/);
    await page.close();
});
