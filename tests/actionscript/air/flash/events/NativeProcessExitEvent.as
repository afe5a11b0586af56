package flash.events
{
    /**
     * The runtime's class, declared with the members the example uses so that it
     * can be compiled; the runtime supplies the real one.
     */
    public class NativeProcessExitEvent extends Event
    {
        public static const EXIT:String = "exit";

        public function NativeProcessExitEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                exitCode:Number = NaN)
        {
            super(type, bubbles, cancelable);
        }

        public function get exitCode():Number
        {
            return NaN;
        }
    }
}
