// Whether keys or a paste aimed at `target` belong to text the user is editing.
export function isTextEntry(target) {
  if (!target) return false
  if (target.isContentEditable) return true
  const tag = target.tagName
  return tag === 'TEXTAREA' || tag === 'INPUT' || tag === 'SELECT'
}
