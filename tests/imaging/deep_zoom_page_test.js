// The page of a Deep Zoom export opened from the file system in headless chromium, driven by
// Playwright: it shows the mosaic's colours, asks for nothing but files of the export, and once
// zoomed all the way in asks for tiles of the full-resolution level.
//
//   node deep_zoom_page_test.js DEEP_ZOOM_SAMPLE NPM_FOLDER WORK_FOLDER
//
// DEEP_ZOOM_SAMPLE writes the export (red on the left half, blue on the right, white lines every
// 64 pixels); NPM_FOLDER holds playwright-core (scripts/install-deps). Chromium is
// TESSERINE_CHROMIUM or the first chromium on PATH.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

const [sample, npmFolder, work] = process.argv.slice(2);
if (!work) {
  console.error('usage: node deep_zoom_page_test.js DEEP_ZOOM_SAMPLE NPM_FOLDER WORK_FOLDER');
  process.exit(2);
}
const { chromium } = require(path.join(npmFolder, 'node_modules', 'playwright-core'));

function findChromium() {
  if (process.env.TESSERINE_CHROMIUM) return process.env.TESSERINE_CHROMIUM;
  for (const folder of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(folder, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no chromium on PATH (scripts/install-deps installs it)');
}

// Shares of a PNG screenshot's pixels near red, near blue and bright (the white lines, where
// they are not blurred into their neighbours), read back in a blank
// page of the same browser (a picture from a data: address leaves its canvas readable).
async function colourShares(context, png) {
  const page = await context.newPage();
  try {
    return await page.evaluate(async (source) => {
      const image = new Image();
      image.src = source;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const context2d = canvas.getContext('2d');
      context2d.drawImage(image, 0, 0);
      const pixels = context2d.getImageData(0, 0, image.width, image.height).data;
      const near = (i, r, g, b) =>
        Math.abs(pixels[i] - r) < 50 && Math.abs(pixels[i + 1] - g) < 50 &&
        Math.abs(pixels[i + 2] - b) < 50;
      let red = 0, blue = 0, bright = 0;
      for (let i = 0; i < pixels.length; i += 4) {
        if (near(i, 220, 40, 40)) ++red;
        else if (near(i, 40, 60, 220)) ++blue;
        else if (pixels[i] > 160 && pixels[i + 1] > 160 && pixels[i + 2] > 160) ++bright;
      }
      const count = pixels.length / 4;
      return { red: red / count, blue: blue / count, bright: bright / count };
    }, 'data:image/png;base64,' + png.toString('base64'));
  } finally {
    await page.close();
  }
}

async function main() {
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });
  // A name the page must escape; 3000 pixels wide makes level 12 the full resolution.
  const name = 'a"b<c';
  const topLevel = 12;
  execFileSync(sample, [path.join(work, name + '.dzi'), '3000', '2000'], { stdio: 'inherit' });

  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tesserine-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    headless: true,
    // This machine's network is closed: nothing of the browser's own may try to reach out.
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-quic'],
    viewport: { width: 1000, height: 800 },
  });
  try {
    const page = context.pages()[0] || await context.newPage();
    const requests = [];
    const failures = [];
    const errors = [];
    page.on('request', (request) => requests.push(request.url()));
    page.on('requestfailed', (request) =>
      failures.push(request.url() + ': ' + (request.failure() || {}).errorText));
    page.on('pageerror', (error) => errors.push(String(error)));

    await page.goto(pathToFileURL(path.join(work, name + '.html')).href);
    assert.match(await page.title(), /^Mosaïque — a"b<c$/);
    assert.match(await page.locator('header p').innerText(),
      /^Molette ou boutons pour zoomer, glisser pour se déplacer\.$/);
    const loaded = () => window.viewer && viewer.world.getItemCount() === 1 &&
      viewer.world.getItemAt(0).getFullyLoaded();
    await page.waitForFunction(loaded, null, { timeout: 60000 });
    assert.ok(await page.evaluate(() => Boolean(viewer.navigator)), 'no navigator');

    const fitted = await colourShares(context, await page.locator('#mosaique').screenshot({
      path: path.join(work, 'fitted.png'),
    }));
    console.log('fitted: shares of red, blue, bright', fitted);
    assert.ok(fitted.red > 0.1 && fitted.blue > 0.1, 'the page does not show the mosaic');

    const fullResolution = new RegExp('_files/' + topLevel + '/\\d+_\\d+\\.jpeg$');
    assert.ok(!requests.some((url) => fullResolution.test(url)),
      'the fitted view asked for full-resolution tiles');
    const asked = page.waitForRequest((request) => fullResolution.test(request.url()),
      { timeout: 30000 });
    await page.evaluate(() => viewer.viewport.zoomTo(viewer.viewport.getMaxZoom(), null, true));
    await asked;
    await page.waitForFunction(loaded, null, { timeout: 60000 });
    const zoomed = await colourShares(context, await page.locator('#mosaique').screenshot({
      path: path.join(work, 'zoomed.png'),
    }));
    console.log('zoomed in: shares of red, blue, bright', zoomed);
    assert.ok(zoomed.red > 0.1 && zoomed.blue > 0.1, 'the zoomed page does not show the mosaic');
    // Four screen pixels a picture pixel: the one-pixel lines are wide and white, where the
    // fitted view blurs them into their neighbours.
    assert.ok(zoomed.bright > 0.01 && zoomed.bright > 5 * fitted.bright,
      'the full resolution does not show its lines');
    const drawnLevels = await page.evaluate(() =>
      [...new Set(viewer.world.getItemAt(0).lastDrawn.map((tile) => tile.level))]);
    assert.ok(drawnLevels.includes(topLevel), 'drawn levels ' + drawnLevels);

    assert.deepEqual(errors, [], 'the page threw');
    assert.deepEqual(failures, [], 'some requests failed');
    const elsewhere = requests.filter((url) => !url.startsWith('file://'));
    assert.deepEqual(elsewhere, [], 'the page asked for something that is not a file');
    console.log(requests.length + ' requests, all of the export\'s own files');
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().then(() => console.log('deep_zoom_page_test: passed'), (error) => {
  console.error('deep_zoom_page_test: FAILED\n' + (error && error.stack || error));
  process.exitCode = 1;
});
