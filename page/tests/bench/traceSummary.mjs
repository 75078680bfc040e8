// What a Chromium trace of the page says about its slow frames: the renderer's main-thread tasks
// over `longMs`, their wall time beside the CPU time the thread really spent in them (on a
// machine shared with builds, a task can wait for a core far longer than it runs), where that
// CPU time went by trace event, the main thread's full garbage collections (a weak callback that
// does real work runs inside the collection's pause), and the pictures the renderer decoded on its
// workers.
import { readFileSync } from 'node:fs'

export function summariseTrace(file, longMs = 50) {
  const { traceEvents } = JSON.parse(readFileSync(file, 'utf8'))
  const threadNames = new Map()
  for (const e of traceEvents) {
    if (e.ph === 'M' && e.name === 'thread_name') threadNames.set(`${e.pid}:${e.tid}`, e.args.name)
  }
  const threadOf = (e) => threadNames.get(`${e.pid}:${e.tid}`)
  const timed = traceEvents.filter((e) => e.ph === 'X' && e.dur !== undefined)
  const main = timed.filter((e) => threadOf(e) === 'CrRendererMain').sort((a, b) => a.ts - b.ts || b.dur - a.dur)

  // top-level tasks, and the CPU time each event spent outside the events nested in it
  const tasks = []
  const selfCpu = new Map()
  const stack = []
  for (const e of main) {
    while (stack.length > 0 && stack.at(-1).ts + stack.at(-1).dur <= e.ts) stack.pop()
    const parent = stack.at(-1)
    if (!parent) tasks.push({ event: e, cpu: new Map() })
    else parent.childCpu = (parent.childCpu ?? 0) + (e.tdur ?? 0)
    e.task = parent ? parent.task : tasks.at(-1)
    stack.push(e)
  }
  for (const e of main) {
    const self = (e.tdur ?? 0) - (e.childCpu ?? 0)
    e.task.cpu.set(e.name, (e.task.cpu.get(e.name) ?? 0) + self)
  }
  const long = tasks.filter(({ event }) => event.dur > longMs * 1000)
  for (const { cpu } of long) for (const [name, us] of cpu) selfCpu.set(name, (selfCpu.get(name) ?? 0) + us)
  const sum = (values) => values.reduce((a, b) => a + b, 0) / 1000
  const decodes = timed.filter((e) => e.name === 'ImageDecodeTask')
  const fullGcs = main.filter((e) => e.name === 'MajorGC')
  const weakCallbacks = main.filter((e) => e.name === 'CppGC.CustomCallbacksProcessing')
  return {
    longTasks: long.length,
    longWallMs: sum(long.map(({ event }) => event.dur)),
    longCpuMs: sum(long.map(({ event }) => event.tdur ?? 0)),
    longCpuByEvent: [...selfCpu]
      .sort((a, b) => b[1] - a[1])
      .slice(0, 6)
      .map(([name, us]) => [name, us / 1000]),
    fullGcs: fullGcs.length,
    longestFullGcMs: fullGcs.length > 0 ? Math.max(...fullGcs.map((e) => e.dur)) / 1000 : null,
    weakCallbacksMs: sum(weakCallbacks.map((e) => e.dur)),
    decodes: decodes.length,
    decodeCpuMs: sum(decodes.map((e) => e.tdur ?? e.dur)),
  }
}
