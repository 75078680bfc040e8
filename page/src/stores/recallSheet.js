import { defineStore } from 'pinia'
import { callNative } from '../bridge.js'
import { SheetForm, SheetScope, SheetState, defaultPaper, readSheetProgress } from '../lib/recallSheet.js'

// The recall sheet's dialog and the last word of the plug-in on its export. The
// export outlives the dialog: it can be closed and opened again meanwhile, and
// shows what this store last heard.
export const useRecallSheetStore = defineStore('recallSheet', {
  state: () => ({
    showPopup: false,
    scope: SheetScope.Track,
    paper: defaultPaper(typeof navigator === 'undefined' ? '' : navigator.language),
    form: SheetForm.Pdf,
    // the last progress document, null until the plug-in has told of an export
    progress: null,
    // Rigshot instances in the session, when the plug-in has said
    instances: null,
    // the save dialog is open and the plug-in has not answered yet
    choosingFile: false,
    cancelling: false,
  }),

  getters: {
    running: (state) => state.progress?.state === SheetState.Running,
  },

  actions: {
    updateProgressFromJuce(text) {
      let document
      try {
        document = JSON.parse(text)
      } catch {
        return
      }
      const { progress, instances } = readSheetProgress(document)
      if (instances !== null) this.instances = instances
      if (progress === null) return
      this.progress = progress
      if (progress.state !== SheetState.Running) this.cancelling = false
    },

    togglePopup() {
      this.showPopup = !this.showPopup
      // the number of instances may have changed since the last export
      if (this.showPopup) callNative('sendRecallSheetProgress')
    },

    // Asks the plug-in for the save dialog and the export. A cancelled save
    // dialog leaves everything as it was.
    async exportSheet() {
      if (this.choosingFile || this.running) return
      this.choosingFile = true
      const before = this.progress
      try {
        const started = await callNative('exportRecallSheet', this.scope, this.paper, this.form)
        // The first progress may come before or after the answer; until it
        // comes, the previous export's outcome is no longer the news.
        if (started === true && this.progress === before) {
          this.progress = { state: SheetState.Running, done: 0, total: 0, file: '', error: '' }
          this.cancelling = false
        }
      } finally {
        this.choosingFile = false
      }
    },

    cancelExport() {
      if (!this.running || this.cancelling) return
      this.cancelling = true
      callNative('cancelRecallSheet')
    },

    openSheet() {
      callNative('openRecallSheet')
    },
  },
})
