package flash.desktop
{
    import flash.events.Event;
    import flash.events.EventDispatcher;
    import flash.events.NativeProcessExitEvent;
    import flash.events.ProgressEvent;
    import flash.utils.ByteArray;
    import flash.utils.IDataInput;

    /**
     * A stand-in for the runtime's NativeProcess, compiled into the probe so that
     * the example's references to the runtime's class reach it. The program it
     * "starts" writes the probe's sample document: its first half, the exit event
     * with code 0, its second half, then both streams close, all within start(),
     * as the runtime may order them.
     */
    public class NativeProcess extends EventDispatcher
    {
        /** What the program writes to its standard output. */
        public static var document:String = "";

        private var output:ByteArray = new ByteArray();
        private var errors:ByteArray = new ByteArray();

        public static function get isSupported():Boolean
        {
            return true;
        }

        public function get standardOutput():IDataInput
        {
            return output;
        }

        public function get standardError():IDataInput
        {
            return errors;
        }

        public function start(info:NativeProcessStartupInfo):void
        {
            var half:int = document.length / 2;
            hand(document.substr(0, half));
            dispatchEvent(new NativeProcessExitEvent(NativeProcessExitEvent.EXIT, false, false, 0));
            hand(document.substr(half));
            dispatchEvent(new Event("standardOutputClose"));
            dispatchEvent(new Event("standardErrorClose"));
        }

        /** The piece at the end of the output, the reader's place kept. */
        private function hand(piece:String):void
        {
            var readAt:uint = output.position;
            output.position = output.length;
            output.writeUTFBytes(piece);
            output.position = readAt;
            dispatchEvent(new ProgressEvent("standardOutputData"));
        }
    }
}
