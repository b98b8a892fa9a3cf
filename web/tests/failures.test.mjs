// What goes wrong, the page says as the desktop does (bad files) or in its own sentences (Web MIDI),
// and stays usable afterwards.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openPage, openTextForm, pageDump, question, answer, hex, withServedPage } from './lib.mjs';
import { PageTexts } from '../js/texts.mjs';

const reference = process.env.TORVEX_WEB_REFERENCE;
let server;
let browser;
withServedPage((s, b) => {
    server = s;
    browser = b;
});

// The messages the desktop's editor shows for the file name in folder.
function desktopMessages(folder, name) {
    return JSON.parse(execFileSync(reference, ['open', name], { cwd: folder, encoding: 'utf8' }));
}

test('each kind of bad file gives the desktop message, by picker and by drop, and changes nothing', async () => {
    const page = await openPage(browser, server.url, {});
    const good = await pageDump(page);
    const folder = mkdtempSync(path.join(tmpdir(), 'torvex-web-bad-'));
    const withByte = (offset, value) => {
        const d = [...good];
        d[offset] = value;
        return d;
    };
    const files = [
        ['empty.syx', []],
        ['older-model.syx', new Array(546).fill(0)],
        ['too-short.syx', good.slice(0, 100)],
        ['no-start-marker.syx', withByte(0, 0x00)],
        ['no-end-marker.syx', withByte(689, 0x00)],
        ['wrong-program-number.syx', withByte(36 * 2 - 35, 7)],
    ];
    for (const [name, bytes] of files) writeFileSync(path.join(folder, name), Buffer.from(bytes));

    const seen = new Set();
    for (const [i, [name]] of files.entries()) {
        const want = desktopMessages(folder, name);
        assert.equal(want.length, 1, `${name}: the desktop shows one message`);
        seen.add(want[0].split('\n')[1]);
        if (i % 2 === 0) {
            const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#open')]);
            await chooser.accept([path.join(folder, name)]);
        } else {
            const bytes = [...Buffer.from(files[i][1])];
            await page.evaluate(
                (n, b) => {
                    const dt = new DataTransfer();
                    dt.items.add(new File([new Uint8Array(b)], n));
                    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
                },
                name,
                bytes,
            );
        }
        await page.waitForSelector('#question[open]');
        const q = await question(page);
        assert.equal(q.text, want[0], name);
        assert.deepEqual(q.buttons, ['OK']);
        await answer(page, 'OK');
        assert.equal(hex(await pageDump(page)), hex(good), `${name} changed the document`);
    }
    assert.equal(seen.size, 4, `four different reasons: ${[...seen].join(' | ')}`);
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('a file larger than a dump is refused by its size at once, by picker and by drop, and the page keeps no copy of what it was offered or saved', async () => {
    const page = await openPage(browser, server.url, {});
    const good = await pageDump(page);
    const folder = mkdtempSync(path.join(tmpdir(), 'torvex-web-large-'));
    // 1.5 GB on disk without taking the space: read whole, it would not even fit the page's memory.
    const big = path.join(folder, 'big.syx');
    writeFileSync(big, '');
    truncateSync(big, 1500 * 1024 * 1024);
    const want = desktopMessages(folder, 'big.syx');
    assert.deepEqual(want, ["Error loading file 'big.syx':\nNot a valid template file: wrong size"]);
    // What the page copies into its file system, and what is there to begin with.
    const before = await page.evaluate(() => {
        const { core } = window.torvexPage;
        const FS = core.FS;
        const write = FS.writeFile;
        window.largestCopy = 0;
        FS.writeFile = (p, data, options) => {
            window.largestCopy = Math.max(window.largestCopy, data.length);
            return write.call(FS, p, data, options);
        };
        return FS.readdir(core.workingFolder());
    });

    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#open')]);
    await chooser.accept([big]);
    await page.waitForSelector('#question[open]');
    assert.equal((await question(page)).text, want[0]);
    await answer(page, 'OK');

    await page.evaluate(() => {
        const dt = new DataTransfer();
        dt.items.add(new File([new Uint8Array(100000)], 'long.syx'));
        document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    });
    await page.waitForSelector('#question[open]');
    assert.equal((await question(page)).text, "Error loading file 'long.syx':\nNot a valid template file: wrong size");
    await answer(page, 'OK');
    assert.equal(hex(await pageDump(page)), hex(good));

    // A good file opened by drop, then saved as a download: neither stays in the page.
    await page.evaluate((b) => {
        const dt = new DataTransfer();
        dt.items.add(new File([new Uint8Array(b)], 'good.syx'));
        document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, good);
    await page.waitForFunction(() => document.title.includes('good.syx'));
    await page.evaluate(() => {
        window.showSaveFilePicker = undefined;
        const p = window.torvexPage;
        const download = p.download.bind(p);
        p.download = (name) => {
            download(name);
            window.downloaded = name;
        };
    });
    await page.click('#save');
    assert.equal(await (await page.waitForFunction(() => window.downloaded)).jsonValue(), 'good.syx');
    const after = await page.evaluate(() => ({
        files: window.torvexPage.core.FS.readdir(window.torvexPage.core.workingFolder()),
        largest: window.largestCopy,
        dumpSize: window.torvexPage.core.dumpSize(),
    }));
    assert.deepEqual(after.files, before);
    assert.ok(after.largest <= after.dumpSize + 1, `the page copied ${after.largest} bytes of a file`);
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('a port removed during a send gives its sentence and the send error, and the page stays usable', async () => {
    const page = await openPage(browser, server.url, { midi: { ports: ['Torvex'] }, fakeClock: true });
    await page.click('#port');
    await page.waitForFunction(() => document.querySelectorAll('#port option').length === 2);
    await page.select('#port', await page.$eval('#port', (s) => s.options[1].value));
    await page.click('#send');
    await answer(page, 'Yes');
    await page.evaluate(() => window.__test.midi.removePort('Torvex'));

    assert.equal(await page.$eval('#problem', (p) => p.textContent), PageTexts.portVanished);
    await page.waitForSelector('#question[open]');
    assert.equal((await question(page)).text, await page.evaluate(() => window.torvexPage.texts.sendError));
    await answer(page, 'OK');
    assert.equal(await page.$eval('#port', (s) => s.value), '', 'no port chosen');
    assert.equal(await page.$eval('#send', (b) => b.disabled), true);
    // Nothing waits on the wire any more: the send's timer is gone with it.
    await page.evaluate(() => window.__test.clock.advance(10000));
    assert.equal(await question(page), null);

    // Usable: an edit, the port back (chosen again by its name), a send that goes through.
    const before = hex(await pageDump(page));
    await page.select('#outputType', await page.$eval('#outputType', (s) => s.options[s.options.length - 1].value));
    assert.notEqual(hex(await pageDump(page)), before);
    await page.evaluate(() => window.__test.midi.addPort('Torvex'));
    assert.equal(await page.$eval('#send', (b) => b.disabled), false);
    await page.click('#send');
    await answer(page, 'Yes');
    await page.evaluate(() => window.__test.clock.advance(1000));
    const sends = await page.evaluate(() => window.__test.sends);
    assert.equal(hex(sends.at(-1).bytes), hex(await pageDump(page)));
    assert.equal(await page.$eval('#send', (b) => b.textContent), await page.evaluate(() => window.torvexPage.texts.waitingText));
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('Web MIDI that cannot be had gets its sentence, and sending stays off', async () => {
    const cases = [
        ['refused permission', { midi: { ports: ['Torvex'], refuse: true } }, PageTexts.permissionRefused],
        ['no Web MIDI', { noWebMidi: true }, PageTexts.noWebMidi],
        ['not a secure context', { insecure: true, midi: { ports: ['Torvex'] } }, PageTexts.notSecure],
    ];
    for (const [what, options, sentence] of cases) {
        const page = await openPage(browser, server.url, options);
        assert.equal(await page.$eval('#problem', (p) => p.textContent), '', `${what}: nothing said on load`);
        await page.click('#port');
        await page.waitForFunction(() => document.getElementById('problem').textContent !== '');
        assert.equal(await page.$eval('#problem', (p) => p.textContent), sentence, what);
        assert.equal(await page.$$eval('#port option', (os) => os.length), 1, `${what}: no ports listed`);
        assert.equal(await page.$eval('#send', (b) => b.disabled), true, what);
        assert.deepEqual(page.errors, [], what);
        await page.close();
    }
});

test('an imported text form with a mistake gives the companion\'s line-numbered message; a good one is one undoable edit', async () => {
    const page = await openPage(browser, server.url, {});
    await openTextForm(page);
    const good = await page.$eval('#textArea', (a) => a.value);
    const lines = good.split('\n');
    const typeLine = lines.findIndex((l) => l.startsWith('Output Type:'));
    const sectionLine = lines.findIndex((l) => l === '[Program 2]');
    assert.ok(typeLine > 0 && sectionLine > 0);
    const folder = mkdtempSync(path.join(tmpdir(), 'torvex-web-text-'));
    const bad = [
        ['an unknown value', lines.map((l, i) => (i === typeLine ? 'Output Type: no such thing' : l)).join('\n')],
        ['a section twice', lines.map((l, i) => (i === sectionLine ? '[Program 1]' : l)).join('\n')],
    ];
    const before = hex(await pageDump(page));
    for (const [what, text] of bad) {
        writeFileSync(path.join(folder, 'bad.txt'), text);
        let companion = '';
        try {
            execFileSync(process.env.TORVEX_CLI, ['import', path.join(folder, 'bad.txt'), '-o', path.join(folder, 'bad.syx')], { stdio: 'pipe' });
        } catch (e) {
            companion = e.stderr.toString();
        }
        await page.$eval('#textArea', (a, t) => (a.value = t), text);
        await page.click('#importText');
        const message = await page.$eval('#textStatus', (p) => p.textContent);
        assert.match(message, /^line \d+: /, what);
        assert.ok(companion.includes(message), `${what}: the companion says "${companion.trim()}", the page "${message}"`);
        assert.equal(hex(await pageDump(page)), before, `${what} changed the document`);
    }
    // A good text: taken as one edit, undone in one step.
    const changed = [...lines];
    const other = await page.$eval('#outputType', (s) => s.options[s.options.length - 1].textContent);
    changed[typeLine] = `Output Type: ${other}`;
    await page.$eval('#textArea', (a, t) => (a.value = t), changed.join('\n'));
    await page.click('#importText');
    assert.equal(await page.$eval('#outputType', (s) => s.options[s.selectedIndex].textContent), other);
    assert.match(await page.title(), /\*$/);
    await page.click('#undo');
    assert.equal(hex(await pageDump(page)), before);
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('Yes to the save question, then a cancelled picker: New and a drop stop, the changes and the tab\'s question stay', async () => {
    const page = await openPage(browser, server.url, { savePicker: 'unused.syx' });
    await page.evaluate(() => (window.__test.nextSaveName = null)); // the picker cancels
    const edit = async () => {
        const select = await page.$eval('#outputType', (s) => s.value);
        const other = await page.$eval('#outputType', (s, v) => [...s.options].find((o) => !o.hidden && o.value !== v).value, select);
        await page.select('#outputType', other);
    };
    await edit();
    const edited = hex(await pageDump(page));
    const title = await page.title();
    assert.match(title, / \*$/);
    const dropped = [...(await pageDump(page))];
    dropped[688] = (dropped[688] + 1) % 16;
    const flows = [
        ['New', () => page.click('#new')],
        [
            'a drop',
            () =>
                page.evaluate((b) => {
                    const dt = new DataTransfer();
                    dt.items.add(new File([new Uint8Array(b)], 'dropped.syx'));
                    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
                }, dropped),
        ],
    ];
    for (const [what, start] of flows) {
        await start();
        await page.waitForSelector('#question[open]');
        assert.equal((await question(page)).text, await page.evaluate(() => window.torvexPage.texts.saveQuestion), what);
        await answer(page, 'Yes');
        await page.waitForFunction(() => window.torvexPage.session.pendingQuestions() === 0);
        assert.equal(await question(page), null, `${what}: nothing asked after the cancelled picker`);
        assert.equal(hex(await pageDump(page)), edited, `${what}: the changes stay`);
        assert.equal(await page.title(), title, `${what}: still marked`);
        const asks = await page.evaluate(() => {
            const e = new Event('beforeunload', { cancelable: true });
            window.dispatchEvent(e);
            return e.defaultPrevented;
        });
        assert.equal(asks, true, `${what}: closing the tab still asks`);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('a save under a name without ".syx" keeps that name: the title names the file the bytes went to', async () => {
    const page = await openPage(browser, server.url, { savePicker: 'live set' });
    const title = await page.title();
    await page.click('#save');
    await page.waitForFunction(() => window.__test.saved.length === 1);
    const saved = await page.evaluate(() => window.__test.saved[0]);
    assert.equal(saved.name, 'live set');
    assert.equal(hex(saved.bytes), hex(await pageDump(page)));
    assert.equal(await page.title(), `${title} - live set`);
    assert.equal(await page.evaluate(() => window.torvexPage.session.fileName()), 'live set');
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('a disabled SEND says why in its tooltip', async () => {
    const page = await openPage(browser, server.url, { midi: { ports: ['Torvex'] }, fakeClock: true });
    const tooltip = () => page.$eval('#send', (b) => b.title);
    assert.equal(await tooltip(), 'send the settings to the device (choose the MIDI port of your device first)');
    await page.click('#port');
    await page.waitForFunction(() => document.querySelectorAll('#port option').length === 2);
    await page.select('#port', await page.$eval('#port', (s) => s.options[1].value));
    assert.equal(await tooltip(), 'send the settings to the device');
    await page.click('#send');
    await answer(page, 'Yes');
    await page.evaluate(() => window.__test.clock.advance(1000));
    assert.equal(await page.$eval('#send', (b) => b.disabled), true);
    assert.equal(await tooltip(), 'send the settings to the device (waiting for the device to store the last settings sent)');
    await page.evaluate(() => window.__test.clock.advance(7000));
    assert.equal(await tooltip(), 'send the settings to the device');
    assert.deepEqual(page.errors, []);
    await page.close();
});
