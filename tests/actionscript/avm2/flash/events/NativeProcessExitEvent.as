package flash.events
{
    /** A stand-in for the runtime's NativeProcessExitEvent, compiled into the probe. */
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

        public function get exitCode():Number
        {
            return code;
        }
    }
}
