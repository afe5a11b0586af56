// Runs SWF files in Ruffle, the independent Flash Player emulator, inside Debian's
// headless Chromium, and prints what they trace.
//
//   node run-swf.mjs FOLDER RUNS
//
// FOLDER is served at /files/ and Ruffle's self-hosted build at /ruffle/, from
// 127.0.0.1 only. RUNS is a JSON array of {"name", "swf", "parameters",
// "screenshot"}: each run gets a page and a player of its own, plays FOLDER/swf
// with those parameters (its flashvars) and ends when it traces a line starting
// "PROBE {\"done\":true}" or after 60 s; with "screenshot", a PNG of the page is
// written to that path. Prints one JSON object: each run's name with the JSON of
// every line it traced after "PROBE ", and its other console lines.
import { createServer } from 'node:http'
import { readFile } from 'node:fs/promises'
import { extname, join, normalize, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import puppeteer from 'puppeteer-core'

const here = dirname(fileURLToPath(import.meta.url))
const [folder, runsText] = process.argv.slice(2)
const runs = JSON.parse(runsText)
const roots = { '/files/': folder, '/ruffle/': join(here, 'node_modules', '@ruffle-rs', 'ruffle') }
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.swf': 'application/x-shockwave-flash' }
// A bound for a run that hangs, far above the two seconds or so a run takes.
const RUN_LIMIT_MS = 60000

function page (run) {
  const config = {
    // Its AIR mode brings Ruffle's own ExtensionContext, which would take the
    // place of the stand-in compiled into the probe.
    playerRuntime: 'flashPlayer',
    autoplay: 'on',
    unmuteOverlay: 'hidden',
    splashScreen: false,
    contextMenu: 'off',
    publicPath: '/ruffle/',
    logLevel: 'info',
    letterbox: 'off',
    // Drawn without WebGL, which headless Chromium only emulates.
    preferredRenderer: 'canvas'
  }
  return `<!doctype html><html><head><meta charset="utf-8">
<style>body { margin: 0; background: #fff } #player { width: 640px; height: 400px }</style>
<script>window.RufflePlayer = { config: ${JSON.stringify(config)} };</script>
<script src="/ruffle/ruffle.js"></script></head>
<body><div id="player"></div><script>
const player = window.RufflePlayer.newest().createPlayer();
player.style.width = "640px"; player.style.height = "400px";
document.getElementById("player").appendChild(player);
const target = typeof player.ruffle === "function" ? player.ruffle() : player;
target.load({ url: "/files/${run.swf}", parameters: ${JSON.stringify(run.parameters || {})} });
</script></body></html>`
}

const server = createServer(async (request, response) => {
  const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname)
  if (path.startsWith('/page/')) {
    const run = runs.find((r) => r.name === path.slice('/page/'.length))
    response.writeHead(run ? 200 : 404, { 'content-type': types['.html'] })
    response.end(run ? page(run) : '')
    return
  }
  for (const [prefix, root] of Object.entries(roots)) {
    if (!path.startsWith(prefix)) continue
    const relative = normalize(path.slice(prefix.length))
    if (relative.startsWith('..')) break
    try {
      const body = await readFile(join(root, relative))
      response.writeHead(200, { 'content-type': types[extname(relative)] || 'application/octet-stream' })
      response.end(body)
      return
    } catch {
      break
    }
  }
  response.writeHead(404)
  response.end()
})
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
const origin = `http://127.0.0.1:${server.address().port}`

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  // Root needs no sandbox; the machine has no network beyond the package
  // registries, so none of Chromium's own connections is made.
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage']
})
const results = {}
try {
  for (const run of runs) {
    const tab = await browser.newPage()
    await tab.setViewport({ width: 640, height: 400 })
    const found = { findings: [], console: [] }
    results[run.name] = found
    let finish
    const finished = new Promise((resolve) => { finish = resolve })
    // Ruffle logs a trace at level info, as a format string whose styles follow
    // it as arguments: the traced text ends the format string.
    tab.on('console', async (message) => {
      const format = message.args().length > 0 ? await message.args()[0].jsonValue().catch(() => '') : ''
      const at = typeof format === 'string' ? format.indexOf('PROBE ') : -1
      if (at >= 0) {
        const finding = JSON.parse(format.slice(at + 'PROBE '.length))
        found.findings.push(finding)
        if (finding.done) finish()
      } else {
        found.console.push(`${message.type()}: ${message.text()}`)
      }
    })
    tab.on('pageerror', (error) => found.console.push(`pageerror: ${error.message}`))
    await tab.goto(`${origin}/page/${encodeURIComponent(run.name)}`)
    const timer = setTimeout(() => { found.console.push(`no end within ${RUN_LIMIT_MS} ms`); finish() },
      RUN_LIMIT_MS)
    await finished
    clearTimeout(timer)
    if (run.screenshot) {
      // One more frame, so that what the SWF put on its stage is drawn: run in the
      // page, where requestAnimationFrame is the browser's.
      /* global requestAnimationFrame */
      await tab.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 300))))
      await tab.screenshot({ path: run.screenshot })
    }
    await tab.close()
  }
} finally {
  await browser.close()
  server.close()
}
process.stdout.write(JSON.stringify(results) + '\n')
