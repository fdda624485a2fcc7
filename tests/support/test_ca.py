#!/usr/bin/env python3
"""A certificate authority made at test time with the openssl command line, in a folder of
the caller's, and the server certificates it signs: for the C++ tests (through the command
line below), the Python tests (import TestCa) and the https benchmark alike.

  test_ca.py DIR new [--name NAME]             makes the authority in DIR; prints ca.pem's path
  test_ca.py DIR issue --san SAN [--cn CN] [--start T] [--end T]
  test_ca.py DIR issue-for-name --cn CN [--san SAN]
  test_ca.py DIR self-signed --san SAN
  test_ca.py DIR ca-copy --start T --end T    the authority again, same name and key
  test_ca.py DIR rehash                        names DIR's certificates by their subject hash

`issue`, `issue-for-name` and `self-signed` print the certificate's and the key's paths on one
line; `ca-copy` prints the copy's path. SAN is openssl's list ("IP:127.0.0.1,DNS:localhost");
times are openssl's YYYYMMDDHHMMSSZ, and certificates are valid from now for 30 days where none
is given. On a failure it exits 1 with openssl's own words on standard error.
"""
import argparse
import os
import subprocess
import sys

CONFIG = ("[ca]\ndefault_ca = test\n[test]\ndir = .\ndatabase = index.txt\nserial = serial\n"
          "new_certs_dir = .\ncertificate = ca.pem\nprivate_key = ca.key\ndefault_md = sha256\n"
          "default_days = 30\npolicy = any\ncopy_extensions = copy\nunique_subject = no\n"
          "[any]\ncommonName = supplied\n")
# The authority's own extensions, for its copies (its first certificate gets them from req).
CA_EXTENSIONS = ("basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
                 "subjectKeyIdentifier = hash\n")
NEW_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
SERVER_NAME = "Zentrova test server"


class OpenSslFailed(RuntimeError):
    pass


def openssl(folder, args):
    done = subprocess.run(["openssl"] + args, cwd=folder, capture_output=True, text=True,
                          timeout=60)
    if done.returncode != 0:
        raise OpenSslFailed("openssl %s failed: %s%s" % (args[0], done.stdout, done.stderr))


def rehash(folder):
    """Names the certificates in `folder` by the hash of their subject, as `openssl rehash`
    does (and update-ca-certificates for /etc/ssl/certs)."""
    openssl(folder, ["rehash", "."])


class TestCa:
    """The authority in `folder`: made there when `create` is true, else the one already
    there (so that a command-line call can go on where an earlier one stopped)."""

    def __init__(self, folder, name="Zentrova Test CA", create=True):
        self.dir = folder
        self.ca_file = os.path.join(folder, "ca.pem")
        if not create:
            return
        os.makedirs(folder, exist_ok=True)
        for file, text in (("ca.cnf", CONFIG), ("index.txt", ""), ("serial", "01\n"),
                           ("ca-ext.cnf", CA_EXTENSIONS), ("subject", "/CN=%s\n" % name)):
            with open(os.path.join(folder, file), "w") as f:
                f.write(text)
        openssl(folder, ["req", "-x509"] + NEW_KEY + [
            "-keyout", "ca.key", "-out", "ca.pem", "-days", "30", "-subj", "/CN=" + name,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign"])

    def _next(self, prefix):
        """A file name not used yet in the folder: the prefix and the count of certificates
        made so far, kept in the folder for the calls that come after."""
        counter = os.path.join(self.dir, "issued")
        count = int(open(counter).read()) + 1 if os.path.exists(counter) else 1
        with open(counter, "w") as f:
            f.write("%d\n" % count)
        return "%s%d" % (prefix, count)

    def _path(self, name, ending):
        return os.path.join(self.dir, name + ending)

    def issue(self, san, start=None, end=None, common_name=SERVER_NAME):
        """(certificate file, key file) signed by the authority for the subject alternative
        names `san` (none when empty), valid from `start` to `end`."""
        name = self._next("server")
        request = ["req"] + NEW_KEY + ["-keyout", name + ".key", "-out", name + ".csr", "-subj",
                                       "/CN=" + common_name]
        if san:
            request += ["-addext", "subjectAltName=" + san]
        openssl(self.dir, request)
        dates = (["-startdate", start] if start else []) + (["-enddate", end] if end else [])
        openssl(self.dir, ["ca", "-batch", "-config", "ca.cnf", "-notext", "-in", name + ".csr",
                           "-out", name + ".pem"] + dates)
        return self._path(name, ".pem"), self._path(name, ".key")

    def self_signed(self, san):
        """(certificate file, key file) of a certificate for `san` that signs itself."""
        name = self._next("self")
        openssl(self.dir, ["req", "-x509"] + NEW_KEY + [
            "-keyout", name + ".key", "-out", name + ".pem", "-days", "30",
            "-subj", "/CN=Zentrova self-signed server", "-addext", "subjectAltName=" + san])
        return self._path(name, ".pem"), self._path(name, ".key")

    def ca_copy(self, start, end):
        """The authority's certificate made once more, same name and key, valid from `start`
        to `end`: a renewed or an outdated copy of it. The PEM file's path."""
        with open(os.path.join(self.dir, "subject")) as f:
            subject = f.read().strip()
        name = self._next("ca-copy")
        openssl(self.dir, ["req", "-new", "-key", "ca.key", "-subj", subject, "-out",
                           name + ".csr"])
        openssl(self.dir, ["ca", "-batch", "-config", "ca.cnf", "-notext", "-selfsign",
                           "-keyfile", "ca.key", "-extfile", "ca-ext.cnf", "-in", name + ".csr",
                           "-out", name + ".pem", "-startdate", start, "-enddate", end])
        return self._path(name, ".pem")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dir")
    parser.add_argument("action", choices=["new", "issue", "issue-for-name", "self-signed",
                                           "ca-copy", "rehash"])
    parser.add_argument("--name", default="Zentrova Test CA")
    parser.add_argument("--san", default="")
    parser.add_argument("--cn", default=SERVER_NAME)
    parser.add_argument("--start")
    parser.add_argument("--end")
    args = parser.parse_args(argv)
    try:
        if args.action == "rehash":
            rehash(args.dir)
            return 0
        if args.action == "new":
            print(TestCa(args.dir, args.name).ca_file)
            return 0
        ca = TestCa(args.dir, create=False)
        if args.action in ("issue", "issue-for-name"):
            print(*ca.issue(args.san, args.start, args.end, args.cn))
        elif args.action == "self-signed":
            print(*ca.self_signed(args.san))
        else:
            if not (args.start and args.end):
                parser.error("ca-copy needs --start and --end")
            print(ca.ca_copy(args.start, args.end))
    except (OpenSslFailed, OSError, subprocess.TimeoutExpired) as e:
        print("test_ca.py: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
