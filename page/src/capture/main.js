import { createApp } from 'vue'
import { createPinia } from 'pinia'
import CaptureApp from './CaptureApp.vue'
import './capture.css'

createApp(CaptureApp).use(createPinia()).mount('#app')
