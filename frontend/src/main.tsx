import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { services } from './services';
import './index.css';

// Every script of the app's pages reaches the page services through this
// global, besides the module imports.
window.__VANTOREL__ = services;

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
