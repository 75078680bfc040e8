// Undo and redo over whole lists of marks, for one drawing session. Lists are
// never changed in place, so keeping each one costs only the list itself.
export class MarkHistory {
  constructor(marks = []) {
    this.reset(marks)
  }

  // Starts over from `marks`, with nothing to undo or redo.
  reset(marks) {
    this.past = []
    this.present = marks
    this.future = []
  }

  commit(marks) {
    this.past.push(this.present)
    this.present = marks
    this.future = []
  }

  get canUndo() {
    return this.past.length > 0
  }

  get canRedo() {
    return this.future.length > 0
  }

  undo() {
    if (!this.canUndo) return false
    this.future.push(this.present)
    this.present = this.past.pop()
    return true
  }

  redo() {
    if (!this.canRedo) return false
    this.past.push(this.present)
    this.present = this.future.pop()
    return true
  }
}
