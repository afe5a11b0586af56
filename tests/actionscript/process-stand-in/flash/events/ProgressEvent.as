package flash.events
{
    /** The runtime's ProgressEvent, as NativeProcess dispatches it for new data. */
    public class ProgressEvent extends Event
    {
        public static const STANDARD_OUTPUT_DATA:String = "standardOutputData";
        public static const STANDARD_ERROR_DATA:String = "standardErrorData";

        public function ProgressEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                bytesLoaded:Number = 0, bytesTotal:Number = 0)
        {
            super(type, bubbles, cancelable);
        }
    }
}
