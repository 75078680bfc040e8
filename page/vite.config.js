import { resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build, defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'

const captureRoot = fileURLToPath(new URL('./capture', import.meta.url))

// The capture page a phone opens is served by the picture receiver, which
// hands out only "/" and what lies under "/capture/", so it is built on its own
// into dist/capture/: index.html, and its script, style sheet and icon as
// capture-<hash>.js, .css and .svg. Its own build keeps the editor's output as it was (no chunk shared
// between the two pages), and nothing is inlined as a data: address, which
// the page's Content-Security-Policy would refuse.
function capturePage() {
  let outDir
  let logLevel
  return {
    name: 'rigshot-capture-page',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir)
      logLevel = config.logLevel
    },
    async closeBundle() {
      await build({
        configFile: false,
        root: captureRoot,
        base: '/capture/',
        publicDir: false,
        logLevel,
        plugins: [vue(), tailwindcss()],
        build: {
          outDir: resolve(outDir, 'capture'),
          emptyOutDir: true,
          assetsDir: '',
          assetsInlineLimit: 0,
          modulePreload: false,
          rollupOptions: {
            output: {
              entryFileNames: 'capture-[hash].js',
              assetFileNames: 'capture-[hash][extname]',
            },
          },
        },
      })
    },
  }
}

// The plug-in zips dist/ into its binary and serves it from its own resource
// root, so the output must stay a fixed, self-contained set of files:
// index.html, vite.svg, and exactly one script and one style sheet, plus the
// capture page under capture/.
export default defineConfig({
  plugins: [vue(), tailwindcss(), capturePage()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: () => true,
    modulePreload: false,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.js'],
    clearMocks: true,
  },
})
