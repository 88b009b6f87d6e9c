// Entry point of the page. The app shell mounts itself into #app.
const app = document.getElementById('app');
if (app) app.textContent = 'Zelva Quip';
