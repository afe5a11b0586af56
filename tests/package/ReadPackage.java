import java.io.ByteArrayOutputStream;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.security.MessageDigest;
import java.util.Enumeration;
import java.util.HexFormat;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipInputStream;

/**
 * Reads a package with both of Java's ZIP readers, the stream one that reads the
 * local headers in order and the one that reads the central directory, and prints
 * each entry as "reader name size sha256", one line each.
 */
public final class ReadPackage {
    public static void main(String[] arguments) throws Exception {
        try (ZipInputStream stream = new ZipInputStream(new FileInputStream(arguments[0]))) {
            for (ZipEntry entry = stream.getNextEntry(); entry != null; entry = stream.getNextEntry()) {
                print("ZipInputStream", entry.getName(), readAll(stream));
            }
        }
        try (ZipFile file = new ZipFile(arguments[0])) {
            for (Enumeration<? extends ZipEntry> entries = file.entries(); entries.hasMoreElements();) {
                ZipEntry entry = entries.nextElement();
                try (InputStream in = file.getInputStream(entry)) {
                    print("ZipFile", entry.getName(), readAll(in));
                }
            }
        }
    }

    private static byte[] readAll(InputStream in) throws IOException {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        in.transferTo(out);
        return out.toByteArray();
    }

    private static void print(String reader, String name, byte[] data) throws Exception {
        byte[] digest = MessageDigest.getInstance("SHA-256").digest(data);
        System.out.println(reader + " " + name + " " + data.length + " " + HexFormat.of().formatHex(digest));
    }
}
