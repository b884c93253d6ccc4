// Renders SVG files in headless chromium at device scale 1, as the picture
// checks compare them with the PNG of the same canvas.
//   node render_svg.cjs NODE_MODULES CHROMIUM JOBS.json
// JOBS.json: [{"svg": PATH, "png": PATH, "width": W, "height": H}, ...].
// Each SVG is shown with prefers-reduced-motion: reduce and its screenshot
// written to "png". Prints one JSON line: for every job, the requests the
// page made besides its own file, the script elements it holds, how many
// animations run under each motion preference and when the last ends, and
// the text that selecting everything gives.
'use strict';
const path = require('path');
const fs = require('fs');

async function main() {
    const [modules, chromium, jobsFile] = process.argv.slice(2);
    const { chromium: browserType } = require(path.join(modules, 'playwright-core'));
    const jobs = JSON.parse(fs.readFileSync(jobsFile, 'utf8'));
    const browser = await browserType.launch({ executablePath: chromium, args: ['--no-sandbox'] });
    const results = [];
    try {
        for (const job of jobs) {
            const url = 'file://' + path.resolve(job.svg);
            const result = { svg: job.svg, requests: [], animations: {} };
            for (const motion of ['reduce', 'no-preference']) {
                const context = await browser.newContext({
                    viewport: { width: job.width, height: job.height },
                    deviceScaleFactor: 1,
                    reducedMotion: motion,
                    javaScriptEnabled: true,
                });
                const page = await context.newPage();
                page.on('request', (request) => {
                    if (request.url() !== url) result.requests.push(request.url());
                });
                await page.goto(url);
                result.scripts = await page.evaluate(() => document.getElementsByTagName('script').length);
                result.animations[motion] = await page.evaluate(() => {
                    const ends = document.getAnimations().map((a) => a.effect.getComputedTiming().endTime);
                    return { count: ends.length, longest: Math.max(0, ...ends) };
                });
                if (motion === 'reduce') {
                    await page.screenshot({ path: job.png, clip: { x: 0, y: 0, width: job.width, height: job.height } });
                    result.selected = await page.evaluate(() => {
                        const selection = window.getSelection();
                        selection.selectAllChildren(document.documentElement);
                        return selection.toString();
                    });
                }
                await context.close();
            }
            results.push(result);
        }
    } finally {
        await browser.close();
    }
    process.stdout.write(JSON.stringify(results) + '\n');
}

main().catch((error) => {
    process.stderr.write(String(error && error.stack || error) + '\n');
    process.exit(1);
});
