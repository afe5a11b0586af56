package flash.events
{
    /**
     * The player's class, declared with the members the probes use so that they can
     * be compiled; the player supplies the real one.
     */
    public class EventDispatcher
    {
        public function addEventListener(type:String, listener:Function, useCapture:Boolean = false,
                priority:int = 0, useWeakReference:Boolean = false):void
        {
        }

        public function dispatchEvent(event:Event):Boolean
        {
            return false;
        }
    }
}
