// Opens a recall sheet's web page in Chromium as a reader would, with every request that leaves
// file: refused and recorded, and prints what it saw as one line of JSON. The playwright it drives
// is the page's (RIGSHOT_PAGE_DIR).
//
//   node sheet-page.mjs <sheet.html> <screenshot.png>
import { createRequire } from 'node:module'
import { join } from 'node:path'
import { pathToFileURL } from 'node:url'

const require = createRequire(join(process.env.RIGSHOT_PAGE_DIR, 'package.json'))
const { chromium } = require('playwright-core')

const [sheet, screenshot] = process.argv.slice(2)
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-sync'],
})

try {
  const page = await browser.newPage({ viewport: { width: 900, height: 1200 } })
  const seen = { elsewhere: [], errors: [], images: 0, loaded: 0 }
  page.on('pageerror', (error) => seen.errors.push(String(error)))
  await page.route('**/*', (route) => {
    const url = route.request().url()
    if (url.startsWith('file:') || url.startsWith('data:')) return route.continue()
    seen.elsewhere.push(url)
    return route.abort()
  })
  await page.goto(pathToFileURL(sheet).href, { waitUntil: 'load' })
  ;[seen.images, seen.loaded] = await page.evaluate(() => {
    const images = [...document.images]
    return [images.length, images.filter((image) => image.complete && image.naturalWidth > 0).length]
  })
  await page.screenshot({ path: screenshot, fullPage: true })
  console.log(JSON.stringify(seen))
} finally {
  await browser.close()
}
