"""Loopback HTTPS servers for the benchmarks: a throwaway CA, and servers that count the requests
they answer and the connections those came on."""
import collections
import http.server
import pathlib
import socket
import ssl
import subprocess
import threading


def make_certificates(folder: pathlib.Path, addresses=("127.0.0.1",)) -> tuple:
    """A throwaway CA and a server certificate, signed by it, for every loopback address given:
    the CA's path, the certificate's and its key's."""
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)
    ca_key, ca, key, csr, cert = (folder / n for n in ("ca.key", "ca.pem", "server.key", "server.csr", "server.pem"))
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca, "-days", "1",
            "-subj", "/CN=bench mirror CA")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", f"/CN={addresses[0]}")
    ext = folder / "ext.cnf"
    ext.write_text("subjectAltName=" + ",".join(f"IP:{address}" for address in addresses) + "\n")
    openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
            "-days", "1", "-extfile", ext)
    return ca, cert, key


class Server(http.server.ThreadingHTTPServer):
    """An HTTPS server on a loopback address and a free port. It counts requests and connections
    under the label its handler gives each request; a connection counts once under each label of
    the requests it carried."""
    daemon_threads = True

    def __init__(self, address: str, handler, cert, key):
        super().__init__((address, 0), handler)
        self.requests, self.connections = collections.Counter(), collections.Counter()
        self.lock = threading.Lock()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.socket = context.wrap_socket(self.socket, server_side=True)

    @property
    def base(self) -> str:
        return f"https://{self.server_address[0]}:{self.server_address[1]}"

    def start(self):
        threading.Thread(target=self.serve_forever, daemon=True).start()


class Handler(http.server.BaseHTTPRequestHandler):
    """One handler per accepted connection, serving every request sent on it."""
    protocol_version = "HTTP/1.1"

    def setup(self):
        self.labels = set()  # of the requests this connection carried
        # Headers and body go out in two writes; without this each reply waits on a delayed ACK.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        super().setup()

    def count(self, label: str = ""):
        with self.server.lock:
            self.server.requests[label] += 1
            if label not in self.labels:
                self.server.connections[label] += 1
        self.labels.add(label)

    def reply(self, status: int, body: bytes = b"", headers: dict = None):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass
