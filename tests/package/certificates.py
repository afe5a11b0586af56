"""Throwaway certificates for the signing tests, made by openssl."""
import os
import subprocess


def openssl(*arguments):
    subprocess.run(["openssl"] + list(arguments), check=True, capture_output=True)


def throwaway_certificate(folder, name, usage, password_file):
    """A self-signed certificate for the extended key usage (codeSigning,
    serverAuth), valid for 30 days: its key, its PEM and a PKCS#12 file of both
    under the password in password_file, as (key, pem, p12) paths in folder."""
    key, pem, p12 = (os.path.join(folder, f"{name}.{kind}") for kind in ("key", "pem", "p12"))
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", pem, "-days", "30",
            "-subj", f"/CN=nativelib test {name}", "-addext", f"extendedKeyUsage={usage}",
            "-addext", "keyUsage=digitalSignature")
    openssl("pkcs12", "-export", "-inkey", key, "-in", pem, "-out", p12, "-passout", f"file:{password_file}")
    return key, pem, p12
