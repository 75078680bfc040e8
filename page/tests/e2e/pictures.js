// Test pictures drawn with the browser's canvas, so no binary fixtures are
// kept in the repository. Each scene looks a little like a studio photo.

function drawScenes({ width, height }) {
  function amp(ctx) {
    const g = ctx.createLinearGradient(0, 0, 0, height)
    g.addColorStop(0, '#3b2f2a')
    g.addColorStop(1, '#16110f')
    ctx.fillStyle = g
    ctx.fillRect(0, 0, width, height)
    ctx.fillStyle = '#1c1c1c'
    ctx.fillRect(width * 0.12, height * 0.12, width * 0.76, height * 0.76)
    ctx.fillStyle = '#c8b27a'
    ctx.fillRect(width * 0.14, height * 0.14, width * 0.72, height * 0.16)
    for (let i = 0; i < 6; i += 1) {
      ctx.beginPath()
      ctx.fillStyle = '#222'
      ctx.arc(width * (0.22 + i * 0.11), height * 0.22, height * 0.035, 0, Math.PI * 2)
      ctx.fill()
      ctx.strokeStyle = '#eee'
      ctx.lineWidth = 2
      ctx.stroke()
    }
    ctx.strokeStyle = '#3a3a3a'
    ctx.lineWidth = 3
    for (let y = height * 0.34; y < height * 0.86; y += 9) {
      ctx.beginPath()
      ctx.moveTo(width * 0.14, y)
      ctx.lineTo(width * 0.86, y)
      ctx.stroke()
    }
  }

  function desk(ctx) {
    const g = ctx.createLinearGradient(0, 0, width, height)
    g.addColorStop(0, '#1d2b3a')
    g.addColorStop(1, '#0b1118')
    ctx.fillStyle = g
    ctx.fillRect(0, 0, width, height)
    const channels = 10
    for (let i = 0; i < channels; i += 1) {
      const x = width * 0.08 + (i * width * 0.84) / channels
      ctx.fillStyle = '#2c3e50'
      ctx.fillRect(x, height * 0.1, width * 0.06, height * 0.8)
      ctx.fillStyle = '#0d0d0d'
      ctx.fillRect(x + width * 0.027, height * 0.45, width * 0.006, height * 0.4)
      ctx.fillStyle = '#ecf0f1'
      const y = height * (0.5 + ((i * 37) % 30) / 100)
      ctx.fillRect(x + width * 0.008, y, width * 0.044, height * 0.04)
      for (let k = 0; k < 3; k += 1) {
        ctx.beginPath()
        ctx.fillStyle = ['#e74c3c', '#f1c40f', '#3498db'][k]
        ctx.arc(x + width * 0.03, height * (0.16 + k * 0.08), width * 0.014, 0, Math.PI * 2)
        ctx.fill()
      }
    }
  }

  function pedals(ctx) {
    ctx.fillStyle = '#2d2d30'
    ctx.fillRect(0, 0, width, height)
    ctx.fillStyle = '#111'
    ctx.fillRect(width * 0.05, height * 0.2, width * 0.9, height * 0.65)
    const colours = ['#e67e22', '#27ae60', '#8e44ad', '#c0392b', '#2980b9']
    colours.forEach((colour, i) => {
      const x = width * 0.09 + i * width * 0.17
      ctx.fillStyle = colour
      ctx.fillRect(x, height * 0.3, width * 0.14, height * 0.45)
      ctx.beginPath()
      ctx.fillStyle = '#f5f5f5'
      ctx.arc(x + width * 0.07, height * 0.4, width * 0.025, 0, Math.PI * 2)
      ctx.fill()
      ctx.fillStyle = '#bbb'
      ctx.fillRect(x + width * 0.045, height * 0.62, width * 0.05, height * 0.07)
    })
  }

  return [amp, desk, pedals].map((draw) => {
    const canvas = document.createElement('canvas')
    canvas.width = width
    canvas.height = height
    draw(canvas.getContext('2d'))
    return canvas.toDataURL('image/jpeg', 0.85)
  })
}

// Three JPEG data URLs (4:3 by default).
export async function makePictures(browser, size = { width: 800, height: 600 }) {
  const context = await browser.newContext()
  const page = await context.newPage()
  try {
    return await page.evaluate(drawScenes, size)
  } finally {
    await context.close()
  }
}

export function dataUrlToBuffer(dataUrl) {
  return Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64')
}

// `count` different JPEG data URLs of `size`, for tracks of many pictures, numbered on from
// `first`: each is one of the scenes under a grain of its own and its number, so that no two
// share bytes (no cache serves one for another) and each weighs about what a photo's display
// copy does.
export async function makeDistinctPictures(browser, count, size = { width: 800, height: 600 }, first = 0) {
  const scenes = await makePictures(browser, size)
  const context = await browser.newContext()
  const page = await context.newPage()
  const batch = 20
  try {
    await page.evaluate(async (urls) => {
      window.__scenes = await Promise.all(
        urls.map(async (url) => {
          const image = new Image()
          image.src = url
          await image.decode()
          return image
        }),
      )
      const grain = document.createElement('canvas')
      grain.width = 509
      grain.height = 383
      const ctx = grain.getContext('2d')
      const noise = ctx.createImageData(grain.width, grain.height)
      let seed = 1
      for (let i = 0; i < noise.data.length; i += 4) {
        seed = (seed * 1103515245 + 12345) >>> 0
        const value = (seed >>> 16) & 255
        noise.data.fill(value, i, i + 3)
        noise.data[i + 3] = 255
      }
      ctx.putImageData(noise, 0, 0)
      window.__grain = grain
    }, scenes)
    const pictures = []
    for (let from = first; from < first + count; from += batch) {
      const made = await page.evaluate(
        ([start, end, { width, height }]) => {
          const canvas = document.createElement('canvas')
          canvas.width = width
          canvas.height = height
          const ctx = canvas.getContext('2d')
          const urls = []
          for (let n = start; n < end; n += 1) {
            ctx.globalAlpha = 1
            ctx.drawImage(window.__scenes[n % window.__scenes.length], 0, 0)
            // a photo's sensor noise, which is what makes a display copy weigh what it does,
            // laid from a different spot of the grain for each picture
            ctx.globalAlpha = 0.1
            const tile = window.__grain
            const dx = (n * 97) % tile.width
            const dy = (n * 61) % tile.height
            for (let y = -dy; y < height; y += tile.height) {
              for (let x = -dx; x < width; x += tile.width) ctx.drawImage(tile, x, y)
            }
            ctx.globalAlpha = 1
            ctx.fillStyle = `hsl(${(n * 47) % 360} 70% 55%)`
            ctx.font = `bold ${Math.round(height / 6)}px sans-serif`
            ctx.fillText(String(n + 1), width * 0.04, height * 0.95)
            urls.push(canvas.toDataURL('image/jpeg', 0.85))
          }
          return urls
        },
        [from, Math.min(first + count, from + batch), size],
      )
      pictures.push(...made)
    }
    return pictures
  } finally {
    await context.close()
  }
}
