// One debounce timer per key: text typed for one picture is saved for that
// picture even when the user moves on to another one before the delay ends.
export function createKeyedDebounce(fn, wait) {
  const pending = new Map()

  function schedule(key, ...args) {
    const entry = pending.get(key)
    if (entry) clearTimeout(entry.timer)
    const timer = setTimeout(() => {
      pending.delete(key)
      fn(key, ...args)
    }, wait)
    pending.set(key, { timer, args })
  }

  function isPending(key) {
    return pending.has(key)
  }

  function flushAll() {
    for (const [key, { timer, args }] of [...pending]) {
      clearTimeout(timer)
      pending.delete(key)
      fn(key, ...args)
    }
  }

  function cancelAll() {
    for (const { timer } of pending.values()) clearTimeout(timer)
    pending.clear()
  }

  return { schedule, isPending, flushAll, cancelAll }
}
