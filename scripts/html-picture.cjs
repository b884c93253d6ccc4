// Takes a picture of an HTML page's <pre> in headless chromium, at device
// scale 1 and with reduced motion (blinking cells in their shown phase).
//   node scripts/html-picture.cjs NODE_MODULES CHROMIUM PAGE.html PICTURE.png
'use strict';
const path = require('path');

async function main() {
    const [modules, chromium, pageFile, pictureFile] = process.argv.slice(2);
    const { chromium: browserType } = require(path.join(path.resolve(modules), 'playwright-core'));
    const browser = await browserType.launch({ executablePath: chromium, args: ['--no-sandbox'] });
    try {
        const context = await browser.newContext({
            viewport: { width: 1280, height: 800 },
            deviceScaleFactor: 1,
            reducedMotion: 'reduce',
        });
        const page = await context.newPage();
        await page.goto('file://' + path.resolve(pageFile));
        await (await page.$('pre')).screenshot({ path: pictureFile });
    } finally {
        await browser.close();
    }
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
