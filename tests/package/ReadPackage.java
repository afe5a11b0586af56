import java.io.ByteArrayOutputStream;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.util.Enumeration;
import java.util.HexFormat;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipInputStream;

/**
 * Reads packages with both of Java's ZIP readers, the stream one that reads the
 * local headers in order and the one that reads the central directory, and prints
 * each entry as "package reader name size sha256", one line each: the package by
 * its place among the arguments, the name as the hex of its UTF-8 bytes, so that
 * what Java read reaches the caller whatever the console's character set.
 */
public final class ReadPackage {
    public static void main(String[] arguments) throws Exception {
        for (int number = 0; number < arguments.length; number++) {
            String path = arguments[number];
            try (ZipInputStream stream = new ZipInputStream(new FileInputStream(path))) {
                for (ZipEntry entry = stream.getNextEntry(); entry != null; entry = stream.getNextEntry()) {
                    print(number, "ZipInputStream", entry.getName(), readAll(stream));
                }
            }
            try (ZipFile file = new ZipFile(path)) {
                for (Enumeration<? extends ZipEntry> entries = file.entries(); entries.hasMoreElements();) {
                    ZipEntry entry = entries.nextElement();
                    try (InputStream in = file.getInputStream(entry)) {
                        print(number, "ZipFile", entry.getName(), readAll(in));
                    }
                }
            }
        }
    }

    private static byte[] readAll(InputStream in) throws IOException {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        in.transferTo(out);
        return out.toByteArray();
    }

    private static void print(int number, String reader, String name, byte[] data) throws Exception {
        byte[] digest = MessageDigest.getInstance("SHA-256").digest(data);
        System.out.println(number + " " + reader + " " + HexFormat.of().formatHex(name.getBytes(StandardCharsets.UTF_8))
                + " " + data.length + " " + HexFormat.of().formatHex(digest));
    }
}
