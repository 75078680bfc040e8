// Plays a phone's browser for the host tests: opens an instance's capture link in Chromium with a
// phone's screen, sends pictures through the page's own file input and prints what the page showed
// as one line of JSON. The playwright it drives is the page's (RIGSHOT_PAGE_DIR).
//
//   node phone-capture.mjs send <link> <screenshots> <file>=<description>…
//   node phone-capture.mjs refused <link> <screenshots>
// <screenshots> is a path without its end: each theme's screenshot adds "-light.png" or "-dark.png".
import { createRequire } from 'node:module'
import { basename, join } from 'node:path'

const require = createRequire(join(process.env.RIGSHOT_PAGE_DIR, 'package.json'))
const { chromium } = require('playwright-core')

const [what, link, shots, ...files] = process.argv.slice(2)
const phone = { width: 390, height: 844 }
const minute = 60000

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-sync'],
})

try {
  const context = await browser.newContext({ viewport: phone, isMobile: true, hasTouch: true, colorScheme: 'light' })
  const page = await context.newPage()
  const seen = { errors: [], elsewhere: [], progress: [] }
  const origin = new URL(link).origin
  page.on('pageerror', (error) => seen.errors.push(String(error)))
  page.on('request', (request) => {
    if (new URL(request.url()).origin !== origin) seen.elsewhere.push(request.url())
  })
  await page.addInitScript(() => {
    window.__progress = []
    new MutationObserver(() => {
      for (const bar of document.querySelectorAll('[data-testid="upload-progress"]'))
        if (window.__progress.at(-1) !== Number(bar.value)) window.__progress.push(Number(bar.value))
    }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['value'] })
  })
  await page.goto(link)
  const shoot = async () => {
    for (const colorScheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme })
      await page.waitForTimeout(200)
      await page.screenshot({ path: `${shots}-${colorScheme}.png`, fullPage: true })
    }
    await page.emulateMedia({ colorScheme: 'light' })
  }

  if (what === 'refused') {
    await page.getByTestId('link-problem').waitFor({ timeout: minute })
    await shoot()
    const problem = {
      state: await page.getByTestId('link-problem').getAttribute('data-state'),
      title: await page.getByTestId('link-problem-title').textContent(),
    }
    console.log(JSON.stringify({ ...seen, problem }))
  } else {
    await page.getByTestId('take-picture').waitFor({ timeout: minute })
    const title = await page.getByTestId('track-title').textContent()
    const picked = files.map((entry) => entry.split('='))
    // A description typed while its picture is still on its way goes once the picture is stored.
    await page.getByTestId('files-input').setInputFiles(picked.map(([path]) => path))
    const rows = page.getByTestId('queue-row')
    for (const [index, [, description]] of picked.entries()) {
      await rows.nth(index).getByTestId('description').fill(description)
      await rows.nth(index).getByTestId('description').blur()
    }
    await page.waitForFunction(
      (count) => {
        const all = [...document.querySelectorAll('[data-testid="queue-row"]')]
        // A description that went with its picture shows no status of its own.
        const settled = (row) =>
          row.dataset.state === 'failed' || (row.dataset.state === 'added' && !/Saving/.test(row.textContent))
        return all.length === count && all.every(settled)
      },
      picked.length,
      { timeout: 3 * minute },
    )
    await shoot()
    const rowsShown = await rows.evaluateAll((items) =>
      items.map((item) => ({
        name: item.querySelector('[data-testid="file-name"]').textContent.trim(),
        state: item.dataset.state,
        status: item.querySelector('[data-testid="row-status"]')?.textContent.trim() ?? '',
        description: item.querySelector('[data-testid="description-status"]')?.textContent.trim() ?? '',
      })),
    )
    seen.progress = await page.evaluate(() => window.__progress)
    console.log(JSON.stringify({ ...seen, title, rows: rowsShown, files: picked.map(([path]) => basename(path)) }))
  }
} finally {
  await browser.close()
}
