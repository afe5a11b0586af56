package flash.events
{
    /**
     * The runtime's EventDispatcher for the stand-in NativeProcess under Node:
     * listeners by type, called in the order they were added.
     */
    public class EventDispatcher
    {
        private var listeners:Object = {};

        public function addEventListener(type:String, listener:Function, useCapture:Boolean = false,
                priority:int = 0, useWeakReference:Boolean = false):void
        {
            if (!(type in listeners))
            {
                listeners[type] = [];
            }
            listeners[type].push(listener);
        }

        public function dispatchEvent(event:Event):Boolean
        {
            for each (var listener:Function in (event.type in listeners ? listeners[event.type] : []))
            {
                listener(event);
            }
            return true;
        }
    }
}
