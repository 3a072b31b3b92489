// Serves src/ the way the program does: only the page files, each under the program's content
// security policy, so anything the policy forbids also fails in these tests.
import http from "node:http";
import fs from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const SITE = "https://penrift.example";
export const CONTENT_SECURITY_POLICY =
  "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; " +
  `script-src 'self'; connect-src 'self' ${SITE}`;

const SRC = fileURLToPath(new URL("../../src/", import.meta.url));
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};
const ASSETS = new Set(["/index.html", "/main.js", "/styles.css", "/splash.html", "/splash.js"]);

async function answer(request, response) {
  response.setHeader("Content-Security-Policy", CONTENT_SECURITY_POLICY);
  response.setHeader("Cache-Control", "no-store");
  const name = new URL(request.url, "http://localhost").pathname;
  if (request.method !== "GET" || !ASSETS.has(name)) {
    response.writeHead(404, { "Content-Type": "text/plain" }).end("not found");
    return;
  }
  const body = await fs.readFile(path.join(SRC, name));
  response.writeHead(200, { "Content-Type": TYPES[path.extname(name)] }).end(body);
}

// Starts the server on a free local port; resolves with its base address and a stop function.
export async function startServer() {
  const server = http.createServer((request, response) => {
    answer(request, response).catch((error) => response.writeHead(500).end(String(error)));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}/`,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}
