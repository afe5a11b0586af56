package
{
    import flash.display.Sprite;
    import flash.text.TextField;
    import flash.text.TextFormat;

    import org.nativelib.tovrane.CSIDL;
    import org.nativelib.tovrane.KnownFolder;
    import org.nativelib.tovrane.Tovrane;

    /**
     * The smallest application that uses the Tovrane extension: it shows whether
     * the extension is there and the answers it gives, or why it is not
     * there, and then the network adapters that the report program Lanroster.exe,
     * shipped in the application's folder, lists (LanrosterReport).
     */
    public class TovraneExample extends Sprite
    {
        public function TovraneExample()
        {
            var lines:Array = ["Tovrane example", "isSupported: " + Tovrane.isSupported];
            if (Tovrane.isSupported)
            {
                lines.push("getComputerName(): " + Tovrane.getComputerName());
                lines.push("getModuleFileName(): " + Tovrane.getModuleFileName());
                lines.push("getSpecialFolder(CSIDL.APPDATA): " + Tovrane.getSpecialFolder(CSIDL.APPDATA));
                // The Downloads folder has no CSIDL, and the user may have moved it.
                lines.push("getKnownFolder(KnownFolder.DOWNLOADS): " + Tovrane.getKnownFolder(KnownFolder.DOWNLOADS));
                // null when the value is in neither registry view.
                lines.push("readRegString(ProductName): " +
                        Tovrane.readRegString("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName"));
            }
            else
            {
                // What happened, and what to check.
                lines.push("unsupportedReason: " + Tovrane.unsupportedReason);
            }
            var shown:TextField = new TextField();
            shown.defaultTextFormat = new TextFormat("_sans", 16, 0x202020);
            shown.multiline = true;
            shown.wordWrap = true;
            shown.width = 620;
            shown.height = 380;
            shown.x = 10;
            shown.y = 10;
            shown.text = lines.concat(["", "Reading the network adapters..."]).join("\n");
            addChild(shown);
            new LanrosterReport(function(adapters:Array):void
                {
                    shown.text = lines.concat([""], adapters).join("\n");
                }).start();
        }
    }
}
