// The page in Debian's Firefox ESR, driven by puppeteer-core over WebDriver BiDi, served by the
// companion as a user gets it: it loads, takes an edit, saves as a download (Firefox has no save
// picker) that the companion reads as the page's dump, shows the text form the companion makes of
// that file, and gives its sentence when the user reaches for a MIDI port (Firefox without its
// site-permission add-on refuses Web MIDI).

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { openTextForm, pageDump, hex, sleep, until } from './lib.mjs';
import { PageTexts } from '../js/texts.mjs';

const cli = process.env.TORVEX_CLI;
const firefox = ['/usr/bin/firefox-esr', '/usr/bin/firefox'].find((p) => existsSync(p));
const downloads = mkdtempSync(path.join(tmpdir(), 'torvex-firefox-'));
let server;
let url;
let browser;


before(async () => {
    assert.ok(firefox, 'firefox-esr is missing (scripts/install-deps.sh web)');
    server = spawn(cli, ['web', '--root', process.env.TORVEX_WEB_DIR, '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    server.stdout.on('data', (d) => (out += d));
    url = await until('the companion\'s address', () => out.match(/^http:\/\/127\.0\.0\.1:\d+\//m)?.[0], 20000);
    browser = await puppeteer.launch({
        browser: 'firefox',
        executablePath: firefox,
        headless: true,
        protocol: 'webDriverBiDi',
        timeout: 90000,
        // Downloads go into the test's folder without a question.
        extraPrefsFirefox: {
            'browser.download.folderList': 2,
            'browser.download.dir': downloads,
            'browser.download.useDownloadDir': true,
            'browser.download.always_ask_before_handling_new_types': false,
            'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream',
        },
    });
});

after(async () => {
    await browser?.close();
    server?.kill('SIGTERM');
});

test('Firefox: the page loads, edits, saves as a download, shows the text form and says why it cannot send', async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', { timeout: 30000 });

    // An edit: program 1 becomes a program of the last type; the title marks the change.
    const template = hex(await pageDump(page));
    const last = await page.$eval('#programType', (s) => s.options[s.options.length - 1].value);
    await page.select('#programType', last);
    await until('the changed title', async () => (await page.title()).endsWith(' *'), 5000);
    const edited = await pageDump(page);
    assert.notEqual(hex(edited), template, 'the edit changed the dump');

    // file SAVE: a download, named as the page names a new document.
    await page.click('#save');
    const file = path.join(downloads, PageTexts.defaultFileName);
    await until('the download', () => existsSync(file) && readFileSync(file).length === 690, 20000);
    execFileSync(cli, ['check', file], { stdio: 'pipe' });
    assert.equal(hex(readFileSync(file)), hex(edited), 'the downloaded file is the edited dump');

    // The text form shows what the companion makes of the saved file.
    await openTextForm(page);
    const shownText = await page.$eval('#textArea', (a) => a.value);
    const cliText = execFileSync(cli, ['show', file], { encoding: 'utf8' });
    assert.equal(shownText.trimEnd(), cliText.trimEnd(), 'the page\'s text form is the companion\'s');
    assert.ok(shownText.includes(await page.$eval('#programType', (s) => s.options[s.selectedIndex].textContent)));

    // MIDI: Firefox refuses Web MIDI without its add-on (after some seconds); the page says so,
    // lists no port and keeps SEND disabled.
    assert.equal(await page.$eval('#problem', (p) => p.textContent), '');
    await page.click('#port');
    await until('the MIDI sentence', async () => (await page.$eval('#problem', (p) => p.textContent)) !== '', 30000);
    assert.equal(await page.$eval('#problem', (p) => p.textContent), PageTexts.permissionRefused);
    assert.equal(await page.$$eval('#port option', (os) => os.length), 1, 'no port listed');
    assert.equal(await page.$eval('#send', (b) => b.disabled), true);
    assert.equal(await page.$eval('#send', (b) => b.textContent), 'SEND');
    assert.deepEqual(errors, []);
    await page.close();
});
