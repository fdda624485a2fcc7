// A Node.js web server for tests: serves one file with a chunked body (no Content-Length),
// in several chunks. Usage: node chunked_server.js FILE CONTENT_TYPE
// It listens on 127.0.0.1 at a port the kernel picks and prints that port as its first
// line, then one line per request: the method, the target and the Cookie header.
'use strict';
const fs = require('fs');
const http = require('http');

const [file, contentType] = process.argv.slice(2);
const server = http.createServer((request, response) => {
  console.log(`${request.method} ${request.url} ${request.headers.cookie || '-'}`);
  response.setHeader('Content-Type', contentType);
  response.setHeader('Set-Cookie', 'node=1; Path=/');
  if (request.method === 'HEAD') {
    response.end();
    return;
  }
  const body = fs.readFileSync(file);
  const piece = Math.max(1, Math.ceil(body.length / 3));
  for (let at = 0; at < body.length; at += piece) {
    response.write(body.subarray(at, at + piece));
  }
  response.end();
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.on('SIGTERM', () => server.close(() => process.exit(0)));
