package
{
    import flash.desktop.NativeProcess;
    import flash.desktop.NativeProcessStartupInfo;
    import flash.events.Event;
    import flash.events.NativeProcessExitEvent;
    import flash.filesystem.File;
    import flash.utils.ByteArray;
    import flash.utils.IDataInput;

    /**
     * Runs the report program Lanroster.exe, shipped in the application's own
     * folder, and turns what it gives into lines to show: each network adapter
     * with IPv6 enabled, with its hardware address and its IPv6 addresses, or,
     * when the program fails, its message and exit code. Copy this class whole
     * into an application; it needs the <code>extendedDesktop</code> profile.
     *
     * <p>The program's document can arrive in many pieces, and its last piece
     * after the exit event: every piece of standard output and standard error is
     * kept, and the lines are made only once the process has exited and closed
     * both streams. Nothing is thrown to the caller: every failure becomes a
     * line.</p>
     *
     * @example
     * <listing version="3.0">
     * new LanrosterReport(function(lines:Array):void {
     *     shown.text = lines.join("\n");
     * }).start();
     * </listing>
     */
    public class LanrosterReport
    {
        /** The program's file name in the application's folder. */
        public static const PROGRAM:String = "Lanroster.exe";

        // The events' names as the runtime dispatches them, written out here so
        // that the class compiles against libraries that lack AIR's constants.
        private static const OUTPUT_DATA:String = "standardOutputData";
        private static const ERROR_DATA:String = "standardErrorData";
        private static const OUTPUT_CLOSE:String = "standardOutputClose";
        private static const ERROR_CLOSE:String = "standardErrorClose";
        private static const OUTPUT_IO_ERROR:String = "standardOutputIoError";
        private static const ERROR_IO_ERROR:String = "standardErrorIoError";
        // What Windows gives as the exit code of a process that is still running;
        // the runtime reports it when it is exiting or could not read the code.
        private static const STILL_ACTIVE:Number = 259;

        private var finished:Function;
        private var process:NativeProcess;
        private var output:ByteArray = new ByteArray();
        private var errors:ByteArray = new ByteArray();
        private var outputOpen:Boolean = true;
        private var errorOpen:Boolean = true;
        private var readFailure:String = "";
        private var exited:Boolean = false;
        private var exitCode:Number;
        private var done:Boolean = false;

        /**
         * @param finished called once with the lines to show, an Array of
         * Strings.
         */
        public function LanrosterReport(finished:Function)
        {
            this.finished = finished;
        }

        /**
         * Starts the program, without arguments. The lines come later, through
         * the function given to the constructor, or at once when the program
         * cannot be started.
         */
        public function start():void
        {
            var failure:String = started();
            if (failure != null)
            {
                finish([failure]);
            }
        }

        /** Why the program was not started, or null once it is. */
        private function started():String
        {
            if (!NativeProcess.isSupported)
            {
                return "The adapters cannot be read: starting a program needs the extendedDesktop profile "
                    + "(NativeProcess.isSupported is false).";
            }
            try
            {
                var program:File = File.applicationDirectory.resolvePath(PROGRAM);
                if (!program.exists)
                {
                    return PROGRAM + " is not in the application's folder (" + program.nativePath + ").";
                }
                var startup:NativeProcessStartupInfo = new NativeProcessStartupInfo();
                startup.executable = program;
                process = new NativeProcess();
                process.addEventListener(OUTPUT_DATA, outputArrived);
                process.addEventListener(ERROR_DATA, errorArrived);
                process.addEventListener(OUTPUT_CLOSE, outputClosed);
                process.addEventListener(ERROR_CLOSE, errorClosed);
                process.addEventListener(OUTPUT_IO_ERROR, outputFailed);
                // A failed read of standard error only ends its reading.
                process.addEventListener(ERROR_IO_ERROR, errorClosed);
                process.addEventListener(NativeProcessExitEvent.EXIT, processExited);
                process.start(startup);
            }
            catch (error:Error)
            {
                return PROGRAM + " could not be started: " + error.message;
            }
            return null;
        }

        private function outputArrived(event:Event):void
        {
            keep(process.standardOutput, output);
        }

        private function errorArrived(event:Event):void
        {
            keep(process.standardError, errors);
        }

        private static function keep(from:IDataInput, into:ByteArray):void
        {
            if (from.bytesAvailable > 0)
            {
                from.readBytes(into, into.length, from.bytesAvailable);
            }
        }

        private function outputClosed(event:Event):void
        {
            outputOpen = false;
            decide();
        }

        private function errorClosed(event:Event):void
        {
            errorOpen = false;
            decide();
        }

        private function outputFailed(event:Event):void
        {
            readFailure = " (its output could not be read whole)";
            outputClosed(event);
        }

        private function processExited(event:NativeProcessExitEvent):void
        {
            exited = true;
            exitCode = event.exitCode;
            decide();
        }

        /** The lines, once the process has ended and both streams are read. */
        private function decide():void
        {
            if (done || !exited || outputOpen || errorOpen)
            {
                return;
            }
            var message:String = textOf(errors).replace(/\s+$/, "");
            if (message == "")
            {
                message = "no message";
            }
            if (isNaN(exitCode))
            {
                finish([PROGRAM + " was ended before it finished (no exit code): " + message]);
                return;
            }
            // Windows' exit codes are 32-bit: -1 can arrive as 4294967295.
            var code:Number = exitCode > 2147483647 ? exitCode - 4294967296 : exitCode;
            if (code == STILL_ACTIVE)
            {
                finish([PROGRAM + " gave exit code 259: the runtime could not tell how it ended: " + message]);
                return;
            }
            if (code != 0)
            {
                finish([PROGRAM + " failed with exit code " + code + ": " + message]);
                return;
            }
            var adapters:Array = adaptersIn(textOf(output));
            if (adapters == null)
            {
                finish([PROGRAM + " gave no readable report (exit code 0, " + output.length
                            + " bytes that are not a whole report)" + readFailure + "."]);
                return;
            }
            var lines:Array = ["Network adapters with IPv6 enabled: " + adapters.length];
            for each (var adapter:Object in adapters)
            {
                lines.push(adapter.adapter_name);
                lines.push("  hardware address: " + ("physical_address" in adapter ? adapter.physical_address : "none"));
                var addresses:Array = "address" in adapter ? adapter.address as Array : [];
                lines.push("  IPv6 addresses: " + (addresses.length > 0 ? addresses.join(", ") : "none"));
            }
            finish(lines);
        }

        /** The adapters of a whole document, or null when it is not one. */
        private static function adaptersIn(text:String):Array
        {
            var parsed:Object;
            try
            {
                parsed = JSON.parse(text);
            }
            catch (error:Error)
            {
                return null;
            }
            var adapters:Array = parsed as Array;
            if (adapters == null)
            {
                return null;
            }
            for each (var adapter:Object in adapters)
            {
                if (adapter == null || !(adapter.adapter_name is String)
                        || ("physical_address" in adapter && !(adapter.physical_address is String))
                        || ("address" in adapter && !(adapter.address is Array)))
                {
                    return null;
                }
            }
            return adapters;
        }

        private static function textOf(bytes:ByteArray):String
        {
            bytes.position = 0;
            return bytes.readUTFBytes(bytes.length);
        }

        private function finish(lines:Array):void
        {
            if (!done)
            {
                done = true;
                finished(lines);
            }
        }
    }
}
