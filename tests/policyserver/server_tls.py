"""Who gets the policy, by HTTPS and by token, and what becomes of new certificates and tokens."""

import concurrent.futures
import os
import re
import shutil
import socket
import ssl
import subprocess
import unittest

from servertest import PATIENCE, Certificates, ServerTest, curl, read_all, wait_until


class Https(ServerTest):
    def setUp(self):
        super().setUp()
        self.certificates = Certificates(self.directory)
        certificate, key = self.certificates.make("server")
        self.files = {"protocol": "HTTPS", "certificate": certificate, "private_key": key}

    def ask(self, server, *arguments, path="/v1/policy"):
        return curl(server.url(path, "https"), "--cacert", self.certificates.ca, *arguments)

    def pair(self, name, **how):
        certificate, key = self.certificates.make(name, **how)
        return "--cert", certificate, "--key", key

    def test_only_new_protocols_and_good_ciphers_are_spoken(self):
        server = self.start(**self.files)
        self.assertEqual(self.ask(server).status, 200)
        place = f"127.0.0.1:{self.installation.port}"
        for option, spoken in (("-tls1", False), ("-tls1_1", False), ("-tls1_2", True), ("-tls1_3", True)):
            with self.subTest(option):
                done = subprocess.run(["openssl", "s_client", option, "-cipher", "ALL:@SECLEVEL=0", "-connect", place],
                                      input=b"", capture_output=True, timeout=PATIENCE, check=False)
                self.assertEqual(done.returncode == 0, spoken, done.stderr)
        # Plain HTTP gets nothing.
        with server.connect() as connection:
            connection.sendall(b"GET /v1/policy HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertNotIn(b"200", connection.recv(4096))

    @unittest.skipUnless(shutil.which("sslscan"), "sslscan is not installed")
    def test_a_scanner_finds_nothing_old(self):
        self.start(**self.files)
        done = subprocess.run(["sslscan", "--no-colour", f"127.0.0.1:{self.installation.port}"], capture_output=True,
                              text=True, timeout=PATIENCE, check=True)
        for name in ("SSLv2", "SSLv3", "TLSv1.0", "TLSv1.1"):
            self.assertRegex(done.stdout, rf"{re.escape(name)} +disabled")
        self.assertRegex(done.stdout, r"TLSv1.2 +enabled")
        self.assertRegex(done.stdout, r"TLSv1.3 +enabled")
        self.assertIn("not vulnerable to heartbleed", done.stdout)
        ciphers = re.findall(r"(?:Preferred|Accepted) +TLSv1.2 .* bits +(\S+)", done.stdout)
        self.assertTrue(ciphers)
        for cipher in ciphers:
            self.assertRegex(cipher, r"^ECDHE-.*(GCM|POLY1305)")

    def test_a_client_proves_itself_by_its_certificate(self):
        server = self.start(**self.files, client_ca=self.certificates.ca)
        self.assertEqual(self.ask(server, *self.pair("client")).status, 200)
        for arguments, why in (((), "there is none"),
                               (self.pair("stranger", signed=False), "the certificate is not good: self-signed certificate"),
                               (self.pair("expired", days=-1), "the certificate is not good: certificate has expired")):
            with self.subTest(why):
                answer = self.ask(server, *arguments)
                self.assertEqual((answer.status, answer.fields["www-authenticate"]), (401, 'Bearer realm="policy"'))
                self.assertEqual(answer.body.decode(), f"a client certificate or a bearer token is needed: {why}\n")
                server.wait_for_log(f'refused: peer=127.0.0.1 path=/v1/policy why="{why}"')
        # What watches over the server on its host needs no proof.
        self.assertEqual(self.ask(server, path="/readyz").status, 200)

    def test_a_hangup_ends_kept_connections_whose_authority_goes(self):
        (self.directory / "other").mkdir()
        other = Certificates(self.directory / "other")
        authorities = self.directory / "clients.pem"
        authorities.write_bytes(self.certificates.ca.read_bytes())
        server = self.start(**self.files, client_ca=authorities)
        context = ssl.create_default_context(cafile=self.certificates.ca)
        context.load_cert_chain(*self.certificates.make("client"))

        def connect():
            return context.wrap_socket(server.connect(), server_hostname="127.0.0.1")

        def ask(connection, query="", field=""):
            connection.sendall(f"GET /v1/policy{query} HTTP/1.1\r\nHost: x\r\n{field}\r\n".encode())

        tag = self.ask(server, *self.pair("another")).fields["etag"]
        for remains in (True, False):
            with self.subTest(remains=remains), connect() as kept, connect() as waiting:
                ask(kept)
                self.assertIn(b"Connection: keep-alive\r\n", kept.recv(65536))
                ask(waiting, "?wait=300", f"If-None-Match: {tag}\r\n")
                wait_until(lambda: b"\nzaro_server_held_requests 1\n" in self.ask(server, path="/metrics").body,
                           "a request is held")
                if not remains:
                    authorities.write_bytes(other.ca.read_bytes())
                server.reload()
                ask(kept)
                for connection, good in ((kept, b" 200 "), (waiting, b" 304 ")):
                    answer = read_all(connection)
                    self.assertEqual(answer.split(b"\r\n")[0][8:13], good if remains else b" 401 ")
                    self.assertIn(b"Connection: close\r\n", answer)

    def test_a_hangup_takes_up_certificates_and_a_wrong_one_leaves_the_old(self):
        server = self.start(**self.files)
        before = ssl.get_server_certificate(("127.0.0.1", self.installation.port))
        certificate, key = self.certificates.make("renewed")
        self.files["certificate"].write_bytes(certificate.read_bytes())
        server.reload()
        self.assertIn("error: what was there before stays: ", server.log())
        self.assertIn("warning: not all tokens and certificates are read again", server.log())
        self.assertNotIn("info: tokens and certificates are read again", server.log())
        self.assertEqual(ssl.get_server_certificate(("127.0.0.1", self.installation.port)), before)
        self.files["private_key"].write_bytes(key.read_bytes())
        server.reload()
        self.assertIn("info: tokens and certificates are read again", server.log())
        self.assertEqual(ssl.get_server_certificate(("127.0.0.1", self.installation.port)).split(),
                         certificate.read_text(encoding="ascii").split())
        self.assertEqual(self.ask(server).status, 200)

    def test_threads_stay_within_their_number_under_load(self):
        # A handshake by a long key keeps a thread busy for several milliseconds.
        certificate, key = self.certificates.make("long", key_of=("rsa:4096",))
        server = self.start(**{**self.files, "certificate": certificate, "private_key": key}, threads=1, max_threads=3)
        path = f"/proc/{server.process.pid}/task"
        before = len(os.listdir(path))

        def load(_):
            ssl.get_server_certificate(("127.0.0.1", self.installation.port))
            return len(os.listdir(path))

        with concurrent.futures.ThreadPoolExecutor(16) as threads:
            self.assertLessEqual(max(threads.map(load, range(64))), before + 2)

    def test_half_a_handshake_ends_in_time(self):
        server = self.start(**self.files, recv_timeout_secs=1)
        with server.connect() as connection:
            self.assertEqual(connection.recv(1), b"")

    def test_what_is_missing_is_told(self):
        for settings, wrong in (
                ({"protocol": "HTTPS"}, "HTTPS takes a certificate and a private_key"),
                ({**self.files, "certificate": "none.pem"}, "none.pem: no certificate"),
                ({**self.files, "private_key": self.certificates.make("other")[1]}, "not the key of the certificate"),
                ({**self.files, "client_ca": self.files["private_key"]}, "no certificates")):
            with self.subTest(wrong):
                self.installation.set(**{"certificate": "", "private_key": "", "client_ca": "", **settings})
                self.assertIn(wrong, self.refused_start())
        self.files["private_key"].chmod(0o644)
        self.installation.set(**self.files, client_ca="")
        self.assertIn("other users may read or write it", self.refused_start())
        self.assertIn("other users may read or write it", self.check())

    def check(self):
        done = subprocess.run([os.environ["ZAROPOLICYD_PATH"], "--home", self.installation.home, "--check"],
                              capture_output=True, text=True, timeout=PATIENCE, check=False)
        self.assertEqual(done.returncode, 78)
        return done.stderr


class Token(ServerTest):
    def setUp(self):
        super().setUp()
        self.file = self.installation.write("token", "first-token-of-clients\n")

    def ask(self, server, token):
        return curl(server.url(), "-H", f"Authorization: Bearer {token}")

    def test_is_asked_for_and_never_shown(self):
        server = self.start(token_file="config/token")
        self.assertEqual(self.ask(server, "first-token-of-clients").status, 200)
        for given in ((), ("-H", "Authorization: Bearer wrong-token"), ("-H", "Authorization: Basic dTpw"),
                      ("-H", "Authorization: Bearer first-token-of-client"), ("-H", "Authorization: first-token-of-clients")):
            with self.subTest(given):
                answer = curl(server.url(), *given)
                self.assertEqual((answer.status, answer.fields["www-authenticate"]), (401, 'Bearer realm="policy"'))
        self.assertEqual(curl(server.url("/nothing")).status, 401)
        for path in ("/healthz", "/readyz", "/metrics"):
            self.assertEqual(curl(server.url(path)).status, 200)
        server.wait_for_log("refused: peer=127.0.0.1 path=/v1/policy", 5)
        self.assertNotIn("token-of", server.log())
        self.assertNotIn("wrong-token", server.log())

    def test_a_hangup_takes_up_new_ones_and_wrong_ones_leave_the_old(self):
        server = self.start(token_file="config/token")
        self.installation.write("token", "first-token-of-clients\nsecond-token-of-clients\n")
        server.reload()
        for token in ("first-token-of-clients", "second-token-of-clients"):
            self.assertEqual(self.ask(server, token).status, 200)
        for text, mode in (("", 0o600), ("no token\n", 0o600), ("third-token\n", 0o644)):
            self.installation.write("token", text, mode)
            server.reload()
            self.assertEqual(self.ask(server, "second-token-of-clients").status, 200)
        self.installation.write("token", "third-token\n")
        server.reload()
        self.assertEqual(self.ask(server, "second-token-of-clients").status, 401)
        self.assertEqual(self.ask(server, "third-token").status, 200)

    def test_beyond_the_loopback_interface_there_must_be_one(self):
        self.installation.set(address="0.0.0.0")
        self.assertIn("clients have to prove themselves", self.refused_start())
        server = self.start(token_file="config/token")
        server.wait_for_log("unencrypted")
        self.assertEqual(self.ask(server, "first-token-of-clients").status, 200)
        # From another address of this host everything takes a proof.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as other:
            try:
                other.connect(("192.0.2.1", 9))
            except OSError:
                self.skipTest("this host has no other address")
            address = other.getsockname()[0]
        for path in ("/v1/policy", "/healthz", "/metrics"):
            self.assertEqual(curl(server.url(path, host=address)).status, 401)
            self.assertEqual(curl(server.url(path, host=address), "-H", "Authorization: Bearer first-token-of-clients").status,
                             200)


if __name__ == "__main__":
    unittest.main()
