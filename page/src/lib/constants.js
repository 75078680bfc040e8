export const Mode = Object.freeze({ Cloud: 1, Local: 2 })

export const ToastType = Object.freeze({ Success: 'success', Error: 'error', Info: 'info' })

export const AlertStatus = Object.freeze({ Info: 'info', Warning: 'warning', Error: 'error' })

export const TOAST_DURATION_MS = 3500

export const WEBSITE_URL = 'https://rigshot.app'

export const DOWNLOAD_URL = `${WEBSITE_URL}/plugin-download`

export const MIN_EDITOR_WIDTH = 600

export const MIN_EDITOR_HEIGHT = 500
