package
{
    /**
     * Runs the example's LanrosterReport under Node against the stand-in
     * NativeProcess: prints one JSON line for each time the report hands over its
     * lines, {"lines": [...]}, or {"threw": message} when start() throws.
     */
    public class ReportHarness
    {
        public function ReportHarness()
        {
            var out:Object = process["stdout"];
            try
            {
                new LanrosterReport(function(lines:Object):void
                    {
                        // "as" also brings in the compiler's run-time support that
                        // the report's class needs.
                        out.write(JSON.stringify({lines: lines as Array}) + "\n");
                    }).start();
            }
            catch (error:Error)
            {
                out.write(JSON.stringify({threw: error.message}) + "\n");
            }
        }
    }
}
