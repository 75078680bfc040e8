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
