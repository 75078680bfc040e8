// What the plug-in is handed of a "new_picture" announcement: its plain members
// only. The announcement comes from the service; the plug-in parses what it is
// handed with a parser that recurses once per level, so nothing nested is passed.
export function plainMembers(payload) {
  const plain = {}
  if (payload === null || typeof payload !== 'object' || Array.isArray(payload)) return plain
  for (const [key, value] of Object.entries(payload)) {
    if (value === null || ['string', 'number', 'boolean'].includes(typeof value)) plain[key] = value
  }
  return plain
}
