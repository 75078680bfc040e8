const schedule = [1000, 5000, 10000, 15000, 20000, 25000, 50000, 100000, 200000, 500000, 1000000, 2000000]

export const STEADY_RECONNECT_MS = 30000

// Delay before the n-th reconnection attempt in a row (n counts from 1). After
// the long back-off the socket settles on a steady 30 s retry, also past the
// 50th attempt, so a machine that was offline for hours still comes back.
export function reconnectAfterMs(tries) {
  return schedule[tries - 1] ?? STEADY_RECONNECT_MS
}
