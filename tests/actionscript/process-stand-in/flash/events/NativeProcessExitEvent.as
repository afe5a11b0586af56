package flash.events
{
    /** The runtime's NativeProcessExitEvent: the process has ended. */
    public class NativeProcessExitEvent extends Event
    {
        public static const EXIT:String = "exit";

        private var code:Number;

        public function NativeProcessExitEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                exitCode:Number = NaN)
        {
            super(type, bubbles, cancelable);
            code = exitCode;
        }

        /** The exit code, or NaN when the application ended the process. */
        public function get exitCode():Number
        {
            return code;
        }
    }
}
